// Which part asks the user what, through which interface, and what answers it in the program.
// Nothing here is called: the includes keep the map true to the code.
#pragma once

// Worker and connection threads ask; only the asking thread waits.
//
// base::IPromptService: the FTPS and SFTP links (core/remote FtpSSL, FtpSSH) ask whether to
//   trust an unknown host key or certificate and tell of one that changed.
#include "core/base/PromptService.h"
// ISessionPromptService: the session server and its workers ask for a site's connection type,
//   an FTP login, a folder for pages opened from files, and show their boxes; it also takes the
//   links' questions above. QuestionWithdrawal takes a question back when its page goes.
#include "server/sessions/SessionPromptService.h"
// SessionQuestions: the server's asker, one question at a time, withdrawn when its page goes.
#include "server/sessions/SessionQuestions.h"
// CDesktopPromptService: the program's answer to both, dialogs and boxes on the user-interface
//   thread.
#include "server/ui/DesktopPromptService.h"
// controls::CUiPrompter: shows a worker's prompt (a controls::CPromptDialog or a message box)
//   without a modal loop of its own; its shared instance takes the boxes workers show outside a
//   prompt service.
#include "controls/PromptDialog.h"
#include "controls/UiPrompter.h"

// The windows' models ask, on the user-interface thread.
//
// IEditViewPrompts: the Editor page asks whether to save changes and to reload a sheet
//   changed on disk, and shows errors; views::CMessageBoxEditPrompts answers with message boxes.
#include "views/model/EditViewPrompts.h"
#include "views/ui/MessageBoxEditPrompts.h"
// IFileItemPrompts: the Files page's item commands confirm a deletion and tell that a sheet
//   could not be opened or has no local copy; CFilesTreeCtrl (shell/windows) answers.
#include "shell/model/FilesPageModel.h"
// IColourPicker: the value editor asks for a colour; views::CColourDialogPicker answers.
#include "views/model/ValueEditHost.h"
#include "views/ui/ColourDialogPicker.h"
// controls::IFileEditDialogs: a path field asks for a folder or files;
//   controls::CStandardFileEditDialogs answers.
#include "controls/FileEditCtrl.h"
// controls::IAnswerStore: where a message box keeps the answers the user asked it to remember;
//   controls::RegistryAnswerStore keeps them in the user's value store.
#include "controls/model/MessageBoxModel.h"
#include "controls/model/RegistryAnswerStore.h"
// The update client's results: shell/model/UpdatePrompts decides the boxes and balloons the main
//   window shows.
#include "shell/model/UpdatePrompts.h"

// Not the user: CClipboardQuestion asks the system whether its clipboard holds text.
#include "views/model/ClipboardQuestion.h"
