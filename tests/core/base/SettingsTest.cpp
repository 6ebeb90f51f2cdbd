/*
 * Tests of the settings store and of the RC4 cipher it uses for enciphered values. Most tests
 * build a CSettings, save it into a TempFolder, and then compare the file text with the expected
 * text or load it back into a second store. Together they cover the written format, round trips of
 * arbitrary bytes, hand-written input, and number parsing. They also check that a failed load
 * leaves the store unchanged and keeps the bad file aside as ".unreadable", and that a failed or
 * killed save leaves a whole file and no temporary file. The killed-save test runs the save-loop
 * child with two source files and the target path, and kills it part-way through its saves.
 */
#include "core/base/Settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Rc4.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace {

using testutil::ReadFile;
using testutil::TempFolder;
using testutil::WriteFile;

// Turns each byte into two lowercase hex digits, high half first; for example, byte 0xE9 gives
// "e9". Reading the bytes as unsigned char keeps c >> 4 within 0..15 for bytes above 0x7F.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

TEST(Rc4Test, KnownKeyStreams) {
    // RFC 6229, key 0x0102030405: key stream bytes at offsets 0 and 16.
    base::CRc4 rfc(std::string("\x01\x02\x03\x04\x05"));
    // Thirty-two zero bytes, so that after Process the string holds the raw key stream itself.
    std::string stream(32, '\0');
    rfc.Process(stream);
    EXPECT_EQ(Hex(stream),
              "b2396305f03dc027ccc3524a0a1118a8"
              "6982944f18fc82d589c403a47a0d0919");
    // The classic vectors; the state runs on across calls.
    base::CRc4 key("Key");
    std::string text = "Plain";
    // "Plain" and then "text" must encipher exactly as "Plaintext" would in one call. This is the
    // same hex that SavesTheFileFormat expects for its first enciphered property.
    key.Process(text);
    std::string rest = "text";
    key.Process(rest);
    EXPECT_EQ(Hex(text + rest), "bbf316e8d940af0ad3");
    base::CRc4 secret("Secret");
    std::string attack = "Attack at dawn";
    secret.Process(attack);
    EXPECT_EQ(Hex(attack), "45a01f645fc35b383552544b9bf5");
}

// The expected text fixes the layout: sections and then properties are sorted by name bytes, so
// "\x01c" comes before "a" and "a" before "b". A name holding a control byte or a byte above 0x7F,
// or a value made only of white space, is written percent-escaped with escaped="1", and then '%'
// and space become %25 and %20 as well. Other values use XML entities. An empty value becomes a
// self-closing element with no encrypted attribute.
TEST(SettingsTest, SavesTheFileFormat) {
    TempFolder folder;
    CSettings settings("Key");
    CSettingsSection* b = settings.GetSection("b");
    settings.SetString(b, "plain", "x <&\" y");
    // p2 is set before p1, yet p1 sorts first when written, so p1 takes the start of the key
    // stream and p2 its continuation. Encryption follows the written order, not the order of
    // setting.
    settings.SetString(b, "p2", "Plaintext", true);
    settings.SetString(b, "p1", "Plaintext", true);
    settings.SetString(b, "empty", "", true);
    settings.SetInt(b, "count", -3);
    settings.SetString(settings.GetSection("a"), "p1", "Plaintext", true);
    settings.SetString(settings.GetSection("a"), "site\xE9", "50% \xE9");
    settings.SetString(settings.GetSection(std::string(1, '\x01') + "c"), "blank", " ");
    // Save returns false on failure, and GetLastError then holds the reason, which is streamed
    // here so that a failure shows it.
    ASSERT_TRUE(settings.Save(folder / "settings.xml")) << settings.GetLastError();

    // The second enciphered property of a section runs on in the key stream; each section starts anew.
    base::CRc4 stream("Key");
    std::string first = "Plaintext", second = "Plaintext";
    stream.Process(first);
    // This stream models one section: the first Process matches a section's first enciphered
    // property, and the second matches its next one. Section "a" restarts, so its p1 equals b's
    // p1.
    stream.Process(second);
    ASSERT_EQ(Hex(first), "bbf316e8d940af0ad3");
    const std::string expected =
        "<?xml version=\"1.0\" ?>\n"
        "<settings>\n"
        "    <section name=\"%01c\" escaped=\"1\">\n"
        "        <property name=\"blank\" escaped=\"1\">%20</property>\n"
        "    </section>\n"
        "    <section name=\"a\">\n"
        "        <property name=\"p1\" encrypted=\"1\">bbf316e8d940af0ad3</property>\n"
        "        <property name=\"site%E9\" escaped=\"1\">50%25%20%E9</property>\n"
        "    </section>\n"
        "    <section name=\"b\">\n"
        "        <property name=\"count\">-3</property>\n"
        "        <property name=\"empty\" />\n"
        "        <property name=\"p1\" encrypted=\"1\">bbf316e8d940af0ad3</property>\n"
        "        <property name=\"p2\" encrypted=\"1\">" +
        Hex(second) +
        "</property>\n"
        "        <property name=\"plain\">x &lt;&amp;&quot; y</property>\n"
        "    </section>\n"
        "</settings>\n";
    EXPECT_EQ(ReadFile(folder / "settings.xml"), expected);
    // Only the saved file remains, so the save leaves no temporary file behind.
    EXPECT_EQ(testutil::ListFolder(folder.Path()), std::set<std::string>{"settings.xml"});
}

TEST(SettingsTest, RoundTripOfEveryKind) {
    TempFolder folder;
    const std::string path = folder / "settings.xml";
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"path", "/home/u/My  Sites/ café/"},
        {"spaced", "  leading and trailing  "},
        {"lines", "one\ntwo\r\nthree\ttab"},
        {"markup", "<a href=\"x\">&amp;</a> 'q'"},
        {"empty", ""},
        {"blank", " \t\r\n "},
        {"space", " "},
    };
    {
        CSettings settings;  // the program's own key
        CSettingsSection* texts_ = settings.GetSection("texts");
        CSettingsSection* secret = settings.GetSection("connection_manager");
        for (const auto& [name, value] : texts) {
            settings.SetString(texts_, name.c_str(), value);
            // Each text is stored twice, once in the clear and once enciphered, so that both paths
            // are checked against the same values.
            settings.SetString(secret, name.c_str(), value, true);
        }
        CSettingsSection* numbers = settings.GetSection("numbers");
        settings.SetInt(numbers, "int", -7);
        settings.SetLong(numbers, "long", INT32_MIN);
        settings.SetULong(numbers, "ulong", UINT32_MAX);
        ASSERT_TRUE(settings.Save(path)) << settings.GetLastError();
        const std::string file = ReadFile(path);
        // Takes the file text from the enciphered section's opening tag up to its first
        // "</section>". The word "Sites" from the path value must be absent there, yet present
        // elsewhere in the plain "texts" section.
        const size_t begin = file.find("<section name=\"connection_manager\">");
        const std::string enciphered = file.substr(begin, file.find("</section>", begin) - begin);
        EXPECT_EQ(enciphered.find("Sites"), std::string::npos)
            << "enciphered text must not appear in the clear";
        EXPECT_NE(file.find("Sites"), std::string::npos);
    }
    CSettings loaded;
    ASSERT_TRUE(loaded.Load(path)) << loaded.GetLastError();
    for (const char* sectionName : {"texts", "connection_manager"}) {
        const CSettingsSection* section = loaded.GetSection(sectionName);
        for (const auto& [name, value] : texts) {
            const CSettingsProperty* property = section->GetProperty(name);
            ASSERT_NE(property, nullptr) << sectionName << "/" << name;
            EXPECT_EQ(property->value, value) << sectionName << "/" << name;
            // A loaded property is never flagged as enciphered, so saving a loaded store writes
            // every value in the clear.
            EXPECT_FALSE(property->encrypted) << "the flag is not kept across a load";
        }
    }
    const CSettingsSection* numbers = loaded.GetSection("numbers");
    EXPECT_EQ(loaded.GetLong(numbers, "int", 0), -7);
    EXPECT_EQ(loaded.GetLong(numbers, "long", 0), INT32_MIN);
    EXPECT_EQ(loaded.GetULong(numbers, "ulong", 0), UINT32_MAX);
    // An unsigned number is stored as its decimal text, so GetString sees "4294967295".
    EXPECT_EQ(loaded.GetString(numbers, "ulong", ""), "4294967295");
}

TEST(SettingsTest, AnyBytesReadBackAsTheyWere) {
    // Names and values as pages and local folders hand them over: bytes that are not UTF-8,
    // texts made only of white space, control characters and percent signs.
    std::vector<std::string> texts = {
        "caf\xE9",
        "%E9",
        "\xE9<b>&amp;",
        "\xC3",
        "\x80\xBF",
        "\xF0\x9F\x98",
        "\xED\xA0\x80",
        "\xC0\xAF",
        "\xEF\xBB\xBF",
        "\xEF\xBF\xBE x",
        "a\xEF\xBB\xBF",
        "\xEF\xBB\xBF b",
        "\xEF\xBF\xBF",
        "\xEF\xBF\xBE",
        " ",
        "\t",
        "\r\n",
        " \t\n\r \v\f",
        "a\x01b\x1F",
        std::string("nul\0in", 7),
        "50%",
        "%%41%4",
        "caf\xC3\xA9 ok",
        "  x  ",
        "\"'\"",
    };
    // Adds every byte value 0..255 as "b|b", so each byte appears at the start, middle and end of
    // a text.
    for (int byte = 0; byte < 256; ++byte)
        texts.push_back(std::string(1, static_cast<char>(byte)) + "|" +
                        std::string(1, static_cast<char>(byte)));

    TempFolder folder;
    const std::string path = folder / "settings.xml";
    CSettings settings("Key");
    for (size_t i = 0; i < texts.size(); ++i) {
        // The "s" prefix keeps each section name non-empty, because GetSection refuses an empty
        // name. Each text thus travels in a section name, a property name and a value.
        CSettingsSection* plain = settings.GetSection("s" + texts[i]);
        settings.SetString(plain, texts[i].c_str(), texts[i]);
        // A second property with a plain numbered name carries the same value, so the value is
        // checked even where the text as a name would not survive.
        settings.SetString(plain, ("v" + std::to_string(i)).c_str(), texts[i]);
        CSettingsSection* secret = settings.GetSection("secret");
        // All enciphered values share one section, so the key stream runs on across several
        // hundred properties in that section.
        settings.SetString(secret, ("k" + texts[i]).c_str(), texts[i], true);
    }
    ASSERT_TRUE(settings.Save(path)) << settings.GetLastError();

    CSettings loaded("Key");
    ASSERT_TRUE(loaded.Load(path)) << loaded.GetLastError();
    // The check is driven by what the saved store holds, so the property counts and every value
    // must match. The size check after the loop rules out extra sections.
    for (const auto& [sectionName, section] : settings.GetSections()) {
        const auto it = loaded.GetSections().find(sectionName);
        ASSERT_NE(it, loaded.GetSections().end()) << "section " << testing::PrintToString(sectionName);
        ASSERT_EQ(it->second->GetProperties().size(), section->GetProperties().size())
            << "section " << testing::PrintToString(sectionName);
        for (const auto& [name, property] : section->GetProperties()) {
            const CSettingsProperty* back = it->second->GetProperty(name);
            ASSERT_NE(back, nullptr) << testing::PrintToString(sectionName) << " / "
                                     << testing::PrintToString(name);
            EXPECT_EQ(back->value, property->value)
                << testing::PrintToString(sectionName) << " / " << testing::PrintToString(name);
        }
    }
    EXPECT_EQ(loaded.GetSections().size(), settings.GetSections().size());
}

TEST(SettingsTest, ReadsHandWrittenFiles) {
    TempFolder folder;
    base::CRc4 stream("Key");
    std::string secret = "Plaintext";
    stream.Process(secret);
    const std::string hex = Hex(secret);  // bbf316e8d940af0ad3
    const std::string path = folder / "hand.xml";
    // The hand-written file exercises leniencies. Hex may be upper case and broken by white space
    // and line ends. A trailing odd digit is dropped. encrypted="0" keeps the hex as plain text,
    // while encrypted="2" still deciphers. Sections with no name or an empty name are skipped, as
    // are nameless properties and other elements. Comments vanish and CDATA is taken literally, so
    // "q" reads "ab<c>".
    WriteFile(path,
              "<?xml version=\"1.0\"?>\n<settings>\n"
              "  <section name=\"upper\"><property name=\"p\" encrypted=\"1\">BBF316E8D9\n"
              "     40AF0A\r\n D3</property></section>\n"
              "  <section name=\"odd\"><property name=\"p\" "
              "encrypted=\"1\">bbf316e8d940af0ad3f</property></section>\n"
              "  <section name=\"zero\"><property name=\"p\" encrypted=\"0\">" +
                  hex +
                  "</property></section>\n"
                  "  <section name=\"two\"><property name=\"p\" encrypted=\"2\">" +
                  hex +
                  "</property></section>\n"
                  "  <section><property name=\"p\">no name</property></section>\n"
                  "  <section name=\"\"><property name=\"p\">empty name</property></section>\n"
                  "  <section name=\"parts\"><property>nameless</property>"
                  "<property name=\"q\">a<!-- c -->b<![CDATA[<c>]]></property>"
                  "<other name=\"x\">ignored</other></section>\n"
                  "</settings>\n");
    CSettings settings("Key");
    ASSERT_TRUE(settings.Load(path)) << settings.GetLastError();
    EXPECT_EQ(settings.GetString(settings.GetSection("upper"), "p", "?"), "Plaintext");
    EXPECT_EQ(settings.GetString(settings.GetSection("odd"), "p", "?"), "Plaintext");
    EXPECT_EQ(settings.GetString(settings.GetSection("zero"), "p", "?"), hex);
    EXPECT_EQ(settings.GetString(settings.GetSection("two"), "p", "?"), "Plaintext");
    const CSettingsSection* parts = settings.GetSection("parts");
    EXPECT_EQ(settings.GetString(parts, "q", "?"), "ab<c>");
    EXPECT_EQ(parts->GetProperties().size(), 1u);
    // Five sections remain: upper, odd, zero, two and parts.
    EXPECT_EQ(settings.GetSections().size(), 5u) << "sections without a name are skipped";
}

TEST(SettingsTest, LoadMergesIntoTheStore) {
    TempFolder folder;
    const std::string path = folder / "merge.xml";
    WriteFile(path,
              "<settings><section name=\"s\"><property name=\"a\">from file</property></section></settings>");
    CSettings settings("Key");
    CSettingsSection* s = settings.GetSection("s");
    settings.SetString(s, "a", "before");
    settings.SetString(s, "b", "kept");
    // Load merges into the existing store. A property in the file replaces one of the same name,
    // and others stay. The section pointer s stays valid across the load.
    ASSERT_TRUE(settings.Load(path));
    EXPECT_EQ(settings.GetString(s, "a", ""), "from file");
    EXPECT_EQ(settings.GetString(s, "b", ""), "kept");
}

TEST(SettingsTest, FailedLoadsChangeNothing) {
    TempFolder folder;
    struct Case {
        const char* name;
        const char* text;  // null: no file at all
        const char* errorPart;
    };
    const Case cases[] = {
        {"missing.xml", nullptr, "No such file"},
        {"empty.xml", "", "not valid XML"},
        {"truncated.xml", "<settings><section name=\"s\"><property name=\"a\">new</prop", "not valid XML"},
        {"mismatched.xml", "<settings><section name=\"s\"></settings>", "not valid XML"},
        {"other-root.xml",
         "<config><section name=\"s\"><property name=\"a\">new</property></section></config>",
         "no \"settings\" root"},
    };
    for (const Case& c : cases) {
        const std::string path = folder / c.name;
        // With a null text no file is written, which gives the missing-file case.
        if (c.text)
            WriteFile(path, c.text);
        CSettings settings("Key");
        settings.SetString(settings.GetSection("s"), "a", "old");
        EXPECT_FALSE(settings.Load(path)) << c.name;
        // The error must name both the reason and the path.
        EXPECT_NE(settings.GetLastError().find(c.errorPart), std::string::npos) << settings.GetLastError();
        EXPECT_NE(settings.GetLastError().find(path), std::string::npos) << settings.GetLastError();
        // The store still holds only the section set before the load, with its old value, so
        // nothing from a partly read file is kept.
        EXPECT_EQ(settings.GetSections().size(), 1u) << c.name;
        EXPECT_EQ(settings.GetString(settings.GetSection("s"), "a", ""), "old") << c.name;
        if (c.text) {
            // Kept aside whole, so that the next save cannot overwrite it.
            EXPECT_EQ(ReadFile(path + ".unreadable"), c.text) << c.name;
            EXPECT_NE(settings.GetLastError().find(path + ".unreadable"), std::string::npos)
                << settings.GetLastError();
            // The damaged file has been moved away, so the original path no longer exists.
            EXPECT_NE(access(path.c_str(), F_OK), 0) << c.name;
        }
    }
    // A missing file leaves nothing to keep aside.
    EXPECT_EQ(access((folder / "missing.xml.unreadable").c_str(), F_OK), -1);
}

// Files that no parse should see: too deep for a recursive parser, too large, or not a file at
// all (a FIFO would block the read, a device never end it).
TEST(SettingsTest, FilesOfAnyShapeOrSizeThatCannotBeReadAreKeptAside) {
    TempFolder folder;
    std::string deep = "<?xml version=\"1.0\"?>";
    // Two hundred thousand nested openings, which must be refused before any recursive parse.
    for (int i = 0; i < 200000; ++i)
        deep += "<settings>";
    // 17u << 20 bytes is 17 MiB of spaces inside a valid root, refused on size alone.
    const std::string large = "<settings>" + std::string(17u << 20, ' ') + "</settings>";
    // Deep behind what the parser reads otherwise than a plain look would: a processing
    // instruction ends at its first '>', a UTF-8 lead byte takes the closing quote with it, a '<'
    // before no name starts a node that ends at the first '>'.
    std::string levels;
    for (int i = 0; i < 1000000; ++i)
        levels += "<a>";
    const std::string behindInstruction = "<?x >" + levels;
    const std::string behindLeadByte = "<?xml version=\"1.0\"?><a x=\"\xe0\" y=\">" + levels + "\"></a>";
    const std::string behindUnknownNode = "<1'>" + levels + "'";
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* errorPart;
    } cases[] = {
        {"deep", [&](const std::string& path) { WriteFile(path, deep); }, "levels deep"},
        {"deep behind an instruction", [&](const std::string& path) { WriteFile(path, behindInstruction); },
         "levels deep"},
        {"deep behind a lead byte", [&](const std::string& path) { WriteFile(path, behindLeadByte); },
         "levels deep"},
        {"deep behind an unknown node", [&](const std::string& path) { WriteFile(path, behindUnknownNode); },
         "levels deep"},
        {"large", [&](const std::string& path) { WriteFile(path, large); }, "larger than"},
        {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "not a regular file"},
        {"device", [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
         "not a regular file"},
        {"folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
         "not a regular file"},
    };
    for (const auto& c : cases) {
        const std::string path = folder / (std::string(c.name) + ".xml");
        c.make(path);
        // The load runs on its own thread, so that a read blocked on the FIFO cannot stop the test
        // from reporting.
        auto load = std::async(std::launch::async, [path] {
            CSettings settings("Key");
            const bool loaded = settings.Load(path);
            return std::make_pair(loaded, settings.GetLastError());
        });
        // Only the FIFO case waits with a 60-second limit; for the other cases, get() waits as
        // long as the load takes.
        if (c.name == std::string("fifo") &&
            load.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Let a blocked read of the FIFO end, so that the test can report it.
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
            ADD_FAILURE() << c.name << ": the load did not return";
        }
        const auto [loaded, error] = load.get();
        EXPECT_FALSE(loaded) << c.name;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(path + ".unreadable"), std::string::npos) << c.name << ": " << error;
        // lstat checks the moved entry itself, not its target. The device case is a symbolic link
        // to /dev/zero, and it is the link that is kept aside.
        struct stat info {};
        EXPECT_EQ(lstat((path + ".unreadable").c_str(), &info), 0) << c.name;
        EXPECT_NE(lstat(path.c_str(), &info), 0) << c.name;
    }
    // The deep file is kept aside byte for byte, not just renamed in name.
    EXPECT_EQ(ReadFile(folder / "deep.xml.unreadable"), deep);
}

TEST(SettingsTest, EachFileThatDoesNotLoadIsKeptUnderItsOwnName) {
    TempFolder folder;
    const std::string path = folder / "settings.xml";
    const std::string damaged[] = {"<settings><section name=\"a\">", "<settings>\xE9</settings", "x"};
    // Each round writes a damaged file, fails to load it, and then saves a good file over the
    // path. The next round then damages the freshly saved file again.
    for (const std::string& text : damaged) {
        WriteFile(path, text);
        CSettings settings("Key");
        EXPECT_FALSE(settings.Load(path));
        settings.SetInt(settings.GetSection("s"), "n", 1);
        ASSERT_TRUE(settings.Save(path)) << settings.GetLastError();
    }
    // Each damaged file takes the first free name: ".unreadable", then ".unreadable.1", then
    // ".unreadable.2". No earlier copy is overwritten.
    EXPECT_EQ(ReadFile(path + ".unreadable"), damaged[0]);
    EXPECT_EQ(ReadFile(path + ".unreadable.1"), damaged[1]);
    EXPECT_EQ(ReadFile(path + ".unreadable.2"), damaged[2]);
    EXPECT_EQ(testutil::ListFolder(folder.Path()),
              (std::set<std::string>{"settings.xml", "settings.xml.unreadable", "settings.xml.unreadable.1",
                                     "settings.xml.unreadable.2"}));
    CSettings settings("Key");
    // The last save is whole and loads back.
    ASSERT_TRUE(settings.Load(path)) << settings.GetLastError();
    EXPECT_EQ(settings.GetLong(settings.GetSection("s"), "n", 0), 1);
}

TEST(SettingsTest, FailedSaveKeepsTheOldFile) {
    TempFolder folder;
    const std::string path = folder / "settings.xml";
    WriteFile(path, "<settings />\n");
    CSettings settings("Key");
    // A 64 KiB value makes sure the file goes past the 4096-byte limit set below.
    settings.SetString(settings.GetSection("s"), "big", std::string(64 * 1024, 'x'));

    // A file-size limit makes the write fail part-way, as a full disk would.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 4096;
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignoring it
    // lets the write fail with an error instead, and both the signal and the limit are restored
    // right after the save.
    const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = settings.Save(path);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_NE(settings.GetLastError().find("cannot write"), std::string::npos) << settings.GetLastError();
    // The old file keeps its text, and the list of files shows the partly written temporary file
    // was removed.
    EXPECT_EQ(ReadFile(path), "<settings />\n");
    EXPECT_EQ(testutil::ListFolder(folder.Path()), std::set<std::string>{"settings.xml"})
        << "no temporary file is left";

    // A folder that does not exist fails with the system's error text.
    EXPECT_FALSE(settings.Save(folder / "no/such/folder/settings.xml"));
    EXPECT_NE(settings.GetLastError().find("No such file"), std::string::npos) << settings.GetLastError();
}

TEST(SettingsTest, KilledSaveLeavesAWholeFileAndTheNextSaveCleansUp) {
    TempFolder folder, sources;
    const std::string path = folder / "settings.xml";
    // A child saves two large stores in turn and is killed at varied moments of its saves; it
    // loads them from files, as a loaded store (every flag false) saves them.
    std::string files[2], bytes[3];
    // Stores 0 and 1 each hold 120 properties of 5000 bytes ('a' or 'b'), half of them flagged,
    // plus "which". Store 2 holds only "which", since the loop body needs i < 2.
    for (int i = 0; i < 3; ++i) {
        CSettings store;
        CSettingsSection* section = store.GetSection("sites");
        for (int k = 0; i < 2 && k < 120; ++k)
            store.SetString(section, ("site" + std::to_string(k)).c_str(), std::string(5000, 'a' + i), k % 2);
        store.SetInt(section, "which", i);
        // The big stores are saved, loaded and saved again, so bytes[i] is exactly what a loaded
        // store writes. That is what the child writes too.
        if (i < 2) {
            files[i] = sources / std::to_string(i) + ".xml";
            ASSERT_TRUE(store.Save(files[i])) << store.GetLastError();
            CSettings loaded;
            ASSERT_TRUE(loaded.Load(files[i])) << loaded.GetLastError();
            ASSERT_TRUE(loaded.Save(path)) << loaded.GetLastError();
        } else {
            ASSERT_TRUE(store.Save(path)) << store.GetLastError();
        }
        // bytes[2] is the small file, which stays at the path while the child starts.
        bytes[i] = ReadFile(path);
    }
    CSettings last;
    ASSERT_TRUE(last.Load(path));
    // Times one whole save of a big loaded store, to scale the sleeps below.
    const auto start = std::chrono::steady_clock::now();
    CSettings big;
    ASSERT_TRUE(big.Load(files[0]));
    ASSERT_TRUE(big.Save(path));
    const auto saveTime = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(last.Save(path));
    // Returns the size of the largest file other than settings.xml, which is the save's temporary
    // file, or -1 when there is none.
    auto tempSize = [&] {
        std::intmax_t size = -1;
        for (const std::string& name : testutil::ListFolder(folder.Path())) {
            struct stat st {};
            if (name != "settings.xml" && stat((folder / name).c_str(), &st) == 0)
                size = std::max<std::intmax_t>(size, st.st_size);
        }
        return size;
    };

    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        testutil::ChildProcess::Options piped;
        piped.pipeOutput = true;
        testutil::ChildProcess child({SETTINGS_SAVE_LOOP, files[0], files[1], path}, piped);
        ASSERT_TRUE(child.WaitReady());  // it says "ready" as it starts saving
        // The moment: once the temporary file has reached a share of its size, or a while after
        // the child started saving.
        const int share = (run * 37) % 100;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        if (run % 2) {
            std::this_thread::sleep_for(saveTime * share / 50);
        } else {
            // For example, with share 74 the loop waits for the temporary file to reach 74% of
            // bytes[0].size().
            const std::intmax_t wanted = static_cast<std::intmax_t>(bytes[0].size()) * share / 100;
            while (tempSize() < wanted && std::chrono::steady_clock::now() < deadline) {
            }
        }
        ASSERT_EQ(kill(child.Pid(), SIGKILL), 0);
        const std::optional<int> code = child.WaitExit();
        ASSERT_TRUE(code);
        EXPECT_TRUE(child.EndedBySignal()) << "the child stopped saving by itself: " << *code;

        const std::string after = ReadFile(path);
        // Whenever the kill lands, the path must hold one whole saved text, never a mix or a part.
        EXPECT_TRUE(after == bytes[0] || after == bytes[1] || after == bytes[2])
            << "the file holds " << after.size() << " bytes, none of the saved texts";
        // The next save must also remove whatever temporary file the killed child left.
        ASSERT_TRUE(last.Save(path)) << last.GetLastError();
        EXPECT_EQ(testutil::ListFolder(folder.Path()), std::set<std::string>{"settings.xml"});
        // Stops at the first failing run, so that one fault does not repeat twelve times.
        if (HasFailure())
            break;
    }
}

TEST(SettingsTest, SaveThroughASymbolicLinkReplacesItsTarget) {
    TempFolder folder;
    WriteFile(folder / "real.xml", "<settings />");
    ASSERT_EQ(symlink((folder / "real.xml").c_str(), (folder / "link.xml").c_str()), 0);
    CSettings settings("Key");
    settings.SetInt(settings.GetSection("s"), "n", 1);
    // Saving through the link must keep the link and write the new text into its target.
    ASSERT_TRUE(settings.Save(folder / "link.xml")) << settings.GetLastError();
    char target[4096] = {};
    ASSERT_GT(readlink((folder / "link.xml").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), folder / "real.xml");
    EXPECT_NE(ReadFile(folder / "real.xml").find("<property name=\"n\">1</property>"), std::string::npos);
}

TEST(SettingsTest, NumbersReadLikeAStream) {
    struct Case {
        const char* text;
        int32_t asLong;
        uint32_t asULong;
    };
    const int32_t kDef = 99;
    // Numbers are read from leading digits, after spaces and an optional '+', stopping at the
    // first other character. With no digits, the default is returned. GetLong refuses values
    // beyond int32_t. GetULong accepts up to UINT32_MAX and wraps a negative, so "-5" gives 2^32 -
    // 5 = 4294967291. A value beyond both limits gives the default to both. Only base ten is read,
    // so "0x10" is 0.
    const Case cases[] = {
        {"12abc", 12, 12},
        {"abc", kDef, kDef},
        {"", kDef, kDef},
        {"  42", 42, 42},
        {"-5", -5, 4294967291u},
        {"4294967295", kDef, 4294967295u},
        {"2147483647", INT32_MAX, 2147483647u},
        {"4294967296", kDef, kDef},
        {"+7 days", 7, 7},
        {"0x10", 0, 0},
    };
    for (const Case& c : cases) {
        CSettings settings("Key");
        CSettingsSection* s = settings.GetSection("s");
        settings.SetString(s, "n", c.text);
        EXPECT_EQ(settings.GetLong(s, "n", kDef), c.asLong) << '"' << c.text << '"';
        EXPECT_EQ(settings.GetULong(s, "n", kDef), c.asULong) << '"' << c.text << '"';
    }
    CSettings settings("Key");
    EXPECT_EQ(settings.GetLong(settings.GetSection("s"), "missing", kDef), kDef);
    // A null section returns the default rather than failing.
    EXPECT_EQ(settings.GetULong(nullptr, "n", kDef), static_cast<uint32_t>(kDef));
}

TEST(SettingsTest, SectionsAndProperties) {
    CSettings settings("Key");
    // An empty or null name gives no section, and the setters do nothing with a null section.
    EXPECT_EQ(settings.GetSection(""), nullptr);
    EXPECT_EQ(settings.GetSection(static_cast<const char*>(nullptr)), nullptr);
    settings.SetInt(settings.GetSection(""), "n", 1);  // does nothing
    EXPECT_TRUE(settings.GetSections().empty());

    CSettingsSection* s = settings.GetSection("Recent");
    EXPECT_EQ(settings.GetSection("Recent"), s);
    EXPECT_NE(settings.GetSection("recent"), s) << "names are case-sensitive";
    settings.SetString(s, "a", "1", true);
    const CSettingsProperty* a = s->GetProperty("a");
    settings.SetString(s, "a", "2");
    // SetString changes an existing property in place, so the pointer stays valid. A plain set
    // also clears the enciphered flag.
    EXPECT_EQ(s->GetProperty("a"), a) << "a property is changed in place";
    EXPECT_EQ(a->value, "2");
    EXPECT_FALSE(a->encrypted);
    EXPECT_EQ(settings.GetString(s, "b", "default"), "default");

    // ClearSection drops the properties but keeps the section and its pointer, while Clear removes
    // every section.
    settings.ClearSection(s);
    EXPECT_TRUE(s->GetProperties().empty());
    EXPECT_EQ(settings.GetSection("Recent"), s) << "the section itself stays";
    settings.Clear();
    EXPECT_TRUE(settings.GetSections().empty());
}

}  // namespace
