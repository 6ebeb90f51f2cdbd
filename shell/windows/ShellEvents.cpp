/*
 * Defines the event types for the edit-request and saved-document messages declared in the header.
 */
#include "shell/windows/ShellEvents.h"

wxDEFINE_EVENT(EVT_EDIT_CSS_FILE, EditCssFileEvent);
wxDEFINE_EVENT(EVT_ON_HOTKEY_SAVED, wxCommandEvent);
