// The logic of the file and folder edit control without any window: its flags, the list of paths
// held in its text (several separated by ';'), wildcard expansion, how dropped items and a file
// dialog's selection become text, where its dialogs start and where the three dots of its button
// are drawn. Paths are native ('/' separators); shortcut files are not resolved on this system.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace controls {

enum FileEditFlags : int {
    kFecOpen = 0x0001,           // file open dialog; the file must exist
    kFecMultiple = 0x0002,       // several files (file modes)
    kFecFolder = 0x0004,         // folder browser
    kFecTrailingSlash = 0x0008,  // folder paths end with '/'
    kFecButtonLeft = 0x0010,     // the button at the left end
    kFecButtonTip = 0x0020,      // tooltip "Browse" over the button
    kFecEditTip = 0x0040,        // the owner's tooltip over the text area
    kFecWildcards = 0x0080,      // '*' and '?' in typed names are expanded (file modes)
    kFecNoDereference = 0x0100,  // shortcut files are not resolved
    kFecFlat = 0x0400,           // flat look while unfocused and not hovered
    kFecGreyDots = 0x0800,       // with kFecFlat: grey dots
    kFecSave = 0x1000,           // file save dialog
};

class FileEditLogic {
public:
    // False for contradictory flags: folder with a file mode, none of the three modes, open
    // with save.
    static bool ValidFlags(int flags);

    // A folder path with the final-'/' rule of kFecTrailingSlash: one final '/' with the flag,
    // none without it (the root "/" keeps its own).
    static std::string ApplyFolderSlash(const std::string& path, int flags);
    // path made absolute against the current folder, "." and ".." segments removed; a final '/'
    // stays.
    static std::string MakeAbsolute(const std::string& path);
    // The deepest existing folder on path (path itself when it is one), with a final '/'; empty
    // when none exists.
    static std::string NearestExistingFolder(const std::string& path);
    // The file dialog's selection as text: the first path in full, then "; " and the name of
    // each further one.
    static std::string FormatSelection(const std::vector<std::string>& paths);
    // Dropped items as text: only the first in folder mode and in open mode without
    // kFecMultiple; from the second on the first item's folder is dropped from their front;
    // joined with "; ".
    static std::string JoinDropped(const std::vector<std::string>& items, int flags);

    // Rebuilds the path list from text under flags.
    void Rebuild(const std::string& text, int flags);
    // The folder part (file modes: the first path's folder, with '/'); the entries relative to
    // it when they lie in it.
    const std::string& FolderPart() const { return m_folder; }
    const std::vector<std::string>& Entries() const { return m_entries; }

    // Iteration: a start position (equal to the end when the list is empty) and the full path of
    // the entry at pos, advancing pos.
    size_t GetStartPosition() const { return 0; }
    bool AtEnd(size_t pos) const { return pos >= m_entries.size(); }
    std::string GetNextPathName(size_t& pos) const;

    // Where the three dots of a w x h button are drawn.
    struct Dots {
        bool drawn = false;  // nothing is drawn on a button smaller than 3 x 3
        int diameter = 0;    // 1 or less: single pixels
        int spacing = 0;     // between the circles' left edges
        int left = 0;        // left edge of the first circle
        int top = 0;
    };
    static Dots DotLayout(int width, int height, bool pressed);
    // The grey of a colour's dots in the flat look: (30 r + 59 g + 11 b) / 100.
    static int GreyOf(int red, int green, int blue);

private:
    void Expand(const std::string& name, int flags);
    void Add(const std::string& entry);

    std::string m_folder;
    std::vector<std::string> m_entries;
};

}  // namespace controls
