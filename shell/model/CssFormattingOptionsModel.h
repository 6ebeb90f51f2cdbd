// What the "CSS Formating" dialog decides, without windows: which controls a set of formatting
// flags selects, which flags the controls express, and the fixed sample written with them for
// the preview.
#pragma once

#include <cstdint>
#include <string>

struct CssColorList;
struct CssPropertyCatalog;

// The program as the dialog sees it; the application implements it.
class IFormattingOptionsHost {
public:
    virtual ~IFormattingOptionsHost() = default;
    // The current document's formatting flags.
    virtual int32_t GetDocumentFlags() const = 0;
    virtual void SetDocumentFlags(int32_t flags) = 0;
    virtual void SaveSettings() = 0;
    // The application's property catalogue and colour list for reading the sample (may be null).
    virtual const CssPropertyCatalog* GetCatalog() const = 0;
    virtual const CssColorList* GetColors() const = 0;
};

class CCssFormattingOptionsModel {
public:
    enum Compression { kNoCompression = 0, kReadableCompression = 1, kHighCompression = 2 };

    // The check boxes in their order: "Selector On New Line", "Indent Properties", "New Line
    // After Selectors", "Space Rules", "Space Comments".
    static constexpr int kCheckCount = 5;
    static const char* CheckLabel(int index);
    static int32_t CheckBit(int index);

    struct Controls {
        Compression compression = kNoCompression;
        bool checked[kCheckCount] = {};
        // The check boxes can be used only without compression.
        bool ChecksEnabled() const { return compression == kNoCompression; }
    };

    static Controls ControlsFor(int32_t flags);
    static int32_t FlagsOf(const Controls& controls);

    static const std::string& SampleText();
    // The sample written with flags, read with the given catalogue and colours (either may be null).
    static std::string PreviewText(int32_t flags, const CssPropertyCatalog* catalog,
                                   const CssColorList* colors);
};
