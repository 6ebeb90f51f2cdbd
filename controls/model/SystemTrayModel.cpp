/*
 * Keeps the notification-area icon's flags and hands each add, delete and balloon to the ITrayHost
 * given at construction. m_hidden says whether the icon is unwanted, m_removed whether the host
 * lacks it, and m_showPending whether a wanted icon still waits for a notification area to take
 * it. Create, RemoveIcon and the shell and work-area events move these flags, and Refresh only
 * updates an icon already added. The menu's default command and what a click does are decided
 * here.
 */
#include "controls/model/SystemTrayModel.h"

namespace controls {

void SystemTrayModel::Initialise() {
    m_enabled = true;
    m_hidden = true;
    m_removed = true;
    m_showPending = false;
    m_balloons = true;
    m_defaultItem = 0;
    m_defaultByPosition = true;
}

bool SystemTrayModel::Create() {
    if (!m_enabled)
        return false;
    // Wanted from now on, whether or not a notification area takes it yet.
    m_hidden = false;
    // AddIcon's result sets both flags: a refused add leaves the icon removed and pending, so
    // OnShellRestarted adds it later.
    const bool added = m_host.AddIcon();
    m_removed = !added;
    m_showPending = !added;
    return added;
}

bool SystemTrayModel::RemoveIcon() {
    m_showPending = false;
    m_hidden = true;
    // Disabled or already removed: there is nothing to delete, so the icon counts as away.
    if (!m_enabled || m_removed)
        return true;
    if (m_host.DeleteIcon())
        m_removed = true;
    // A failed DeleteIcon keeps m_removed false, so false comes back although the icon is already
    // no longer wanted.
    return m_removed;
}

bool SystemTrayModel::ShowBalloon(const std::string& text, const std::string* title) {
    if (!m_balloons)
        return false;
    // Both texts are cut by characters, not bytes; a null title becomes an empty one.
    return m_host.ShowBalloon(CutToCharacters(text, kBalloonTextLimit),
                              title ? CutToCharacters(*title, kBalloonTitleLimit) : std::string(),
                              kBalloonTimeoutMs);
}

bool SystemTrayModel::SetMenuDefaultItem(int command, const std::optional<std::vector<int>>& menu) {
    // The same command already set as a command, not a position: nothing changes.
    if (command == m_defaultItem && !m_defaultByPosition)
        return true;
    m_defaultItem = command;
    m_defaultByPosition = false;
    // From now on m_defaultItem is a command id; the result only says whether a menu could be
    // built.
    return menu.has_value();
}

TrayAction SystemTrayModel::OnTrayNotification(int iconId, TrayMouse mouse,
                                               const std::optional<std::vector<int>>& menu) const {
    TrayAction action;
    if (iconId != kIconId)
        return action;
    switch (mouse) {
        case TrayMouse::RightButtonUp:
            if (menu) {
                action.kind = TrayAction::ShowMenu;
                action.result = 1;
            }
            break;
        case TrayMouse::LeftButtonDoubleClick:
            // Without a menu a double-click gets result 0 and no action.
            if (!menu)
                break;
            action.result = 1;
            // A default set by SetMenuDefaultItem is posted as it is; otherwise m_defaultItem is a
            // position, e.g. 0 posts menu[0], and a position past the end posts nothing, though
            // the result stays 1.
            if (!m_defaultByPosition) {
                action.kind = TrayAction::PostCommand;
                action.command = m_defaultItem;
            } else if (m_defaultItem >= 0 && static_cast<size_t>(m_defaultItem) < menu->size()) {
                action.kind = TrayAction::PostCommand;
                action.command = (*menu)[static_cast<size_t>(m_defaultItem)];
            }
            break;
        case TrayMouse::Other:
            action.result = 1;
            break;
    }
    return action;
}

void SystemTrayModel::AddAgain() {
    // A failed add leaves a wanted icon wanted: it is not turned into a hidden one.
    const bool added = m_host.AddIcon();
    if (added)
        m_removed = false;
    m_showPending = !added;
}

void SystemTrayModel::OnShellRestarted() {
    // Pending becomes true even for an unwanted icon; only a wanted one is added, and AddAgain
    // clears pending when the add succeeds.
    m_showPending = true;
    if (!m_hidden)
        AddAgain();
}

void SystemTrayModel::OnWorkAreaChanged() {
    // Here pending follows wantedness, so an unwanted icon ends up not pending.
    m_showPending = !m_hidden;
    if (!m_hidden)
        AddAgain();
}

bool SystemTrayModel::Refresh() {
    // Only an icon that is wanted and currently added is updated.
    if (m_hidden || m_removed)
        return false;
    return m_host.AddIcon();
}

// Counts UTF-8 lead bytes and cuts before the lead byte of character limit+1, so no multi-byte
// character is split: "héllo" with limit 2 gives "hé" (3 bytes); limit 0 gives "".
std::string SystemTrayModel::CutToCharacters(const std::string& text, size_t limit) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A byte that does not continue a sequence starts a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == limit)
                return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

}  // namespace controls
