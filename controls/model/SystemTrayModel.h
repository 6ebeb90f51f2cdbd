// The notification-area icon's state and decisions without the toolkit: whether the icon is
// wanted, shown or waiting for a notification area, the popup menu's default command, what a
// click on the icon does, and the balloon texts cut to their limits. The window side
// (controls/SystemTray.h) carries them out through ITrayHost.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace controls {

// What the model asks of the notification area.
class ITrayHost {
public:
    virtual ~ITrayHost() = default;
    // Puts the icon (with its current image and tip) into the notification area, or updates it
    // there; false when no notification area took it.
    virtual bool AddIcon() = 0;
    virtual bool DeleteIcon() = 0;
    virtual bool ShowBalloon(const std::string& text, const std::string& title, int timeoutMs) = 0;
};

// The mouse messages of the icon that the model tells apart.
enum class TrayMouse { RightButtonUp, LeftButtonDoubleClick, Other };

// What a mouse message on the icon leads to.
struct TrayAction {
    enum Kind { None, ShowMenu, PostCommand } kind = None;
    int command = 0;  // PostCommand
    int result = 0;   // the message's result
};

class SystemTrayModel {
public:
    static constexpr int kIconId = 127;  // also the menu's id
    static constexpr int kBalloonTimeoutMs = 10000;
    static constexpr size_t kBalloonTextLimit = 255;  // characters
    static constexpr size_t kBalloonTitleLimit = 63;
    static constexpr size_t kTipLimit = 127;

    explicit SystemTrayModel(ITrayHost& host) : m_host(host) {}

    // Every member to its initial value.
    void Initialise();
    // Adds the icon. When no notification area takes it, it stays wanted and is added by
    // OnShellRestarted.
    bool Create();
    // Takes the icon away for good (until Create); true when it is away.
    bool RemoveIcon();
    bool ShowBalloon(const std::string& text, const std::string* title);
    // menu: the command ids of the popup menu's items, nothing when it cannot be built.
    bool SetMenuDefaultItem(int command, const std::optional<std::vector<int>>& menu);
    // The command a double-click runs, or the default item's position for the menu.
    int DefaultItem() const { return m_defaultItem; }
    bool DefaultByPosition() const { return m_defaultByPosition; }

    TrayAction OnTrayNotification(int iconId, TrayMouse mouse,
                                  const std::optional<std::vector<int>>& menu) const;
    // A notification area appeared (again): a wanted icon is added.
    void OnShellRestarted();
    void OnWorkAreaChanged();
    // The image or tip changed: a shown icon is updated.
    bool Refresh();

    // Cuts text to the tip's limit.
    static std::string CutTip(const std::string& tip) { return CutToCharacters(tip, kTipLimit); }
    // The first limit characters (code points) of the UTF-8 text.
    static std::string CutToCharacters(const std::string& text, size_t limit);

    bool Enabled() const { return m_enabled; }
    bool Hidden() const { return m_hidden; }
    bool Removed() const { return m_removed; }
    bool ShowPending() const { return m_showPending; }

private:
    void AddAgain();

    ITrayHost& m_host;
    bool m_enabled = true;
    bool m_hidden = true;
    bool m_removed = true;
    bool m_showPending = false;
    bool m_balloons = true;
    int m_defaultItem = 0;
    bool m_defaultByPosition = true;
};

}  // namespace controls
