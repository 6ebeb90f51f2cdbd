// The unit control reads and writes numbers the same under a locale whose decimal point is ','.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "tests/support/TempFolder.h"
#include "views/model/ValueEditUnit.h"

namespace {

// Fake editor link: it records each inserted word and gives caretText as the text at the caret.
class Link : public IValueEditorLink {
public:
    void InsertChosenWord(const std::string& word) override { inserted.push_back(word); }
    bool NextWord(bool) override { return false; }
    std::string GetCaretText() const override { return caretText; }
    bool HasWindow() const override { return true; }
    std::vector<std::string> inserted;
    std::string caretText;
};

// Builds a German locale in a temporary folder and makes it the numeric locale meanwhile.
class CommaLocale {
public:
    CommaLocale() {
        // Each early return leaves m_active false, so the test skips.
        if (m_folder.Path().empty())
            return;
        const std::string target = m_folder / "de_DE.UTF-8";
        const std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
        // system returns -1 only when no shell could run. A failed localedef shows up in the stat
        // below, which needs the built locale to exist.
        if (std::system(command.c_str()) == -1)
            return;
        struct stat info {};
        if (::stat(target.c_str(), &info) != 0)
            return;
        // The earlier LOCPATH is kept so the destructor can put it back, or unset it when there
        // was none.
        const char* old = std::getenv("LOCPATH");
        m_oldPath = old ? old : "";
        m_hadPath = old != nullptr;
        ::setenv("LOCPATH", m_folder.Path().c_str(), 1);
        m_active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale() {
        // The numeric locale goes back to "C" even when setlocale failed.
        std::setlocale(LC_NUMERIC, "C");
        if (m_hadPath)
            ::setenv("LOCPATH", m_oldPath.c_str(), 1);
        else
            ::unsetenv("LOCPATH");
    }
    bool Active() const { return m_active; }

private:
    testutil::TempFolder m_folder;
    std::string m_oldPath;
    bool m_hadPath = false;
    bool m_active = false;
};

TEST(UnitControlLocale, NumbersIgnoreTheDecimalCommaOfTheLocale) {
    CommaLocale locale;
    if (!locale.Active())
        GTEST_SKIP() << "no German locale could be built here";
    // Proves the process prints 12.5 as "12,5" before the unit checks run.
    char printed[16];
    std::snprintf(printed, sizeof(printed), "%g", 12.5);
    ASSERT_STREQ(printed, "12,5");  // the locale is in force

    Link link;
    CCSSGridCtrlPropertyCtrlUnitModel unit(link);
    link.caretText = "12.5em";
    // The caret text uses '.', so a parse that followed the locale would not give 12.5.
    unit.ParseNumber();
    EXPECT_DOUBLE_EQ(unit.Value(), 12.5);
    link.caretText = "12px";
    unit.SetUnitType(CSS_VALUE_PX);
    // The written text must use '.', not the locale's ','.
    unit.OnDragChange(2, true);
    EXPECT_EQ(link.inserted, (std::vector<std::string>{"12.2px"}));
}

}  // namespace
