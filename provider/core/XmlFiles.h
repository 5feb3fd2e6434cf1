// The provider's XML configuration files: a document built with libxml2's text writer and
// written to a file made for it, and a reader of outside files that loads nothing from elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

// Statuses of the file layer (texts of the status table).
constexpr uint32_t kXmlFileOpenFailed = 101;   // cannot be created / opened, or not a regular file
constexpr uint32_t kXmlFileReadFailed = 102;   // cannot be read, or larger than kXmlMaxFileSize
constexpr uint32_t kXmlFileWriteFailed = 3;    // the document could not be written whole
constexpr uint32_t kXmlContentRefused = 2;     // not a document, or a value refused
constexpr uint32_t kXmlNoMemory = 40;          // the file's text could not be held
constexpr std::size_t kXmlMaxFileSize = 1u << 20;

// libxml2 is set up once per process and never torn down: other requests may be using it.
void TSLY_XmlInitOnce();

// One document, indented one blank per level, no XML declaration. Every libxml2 result is
// checked; the first failure makes the document unusable (ok() false).
class TSLY_XmlDocumentWriter {
public:
    TSLY_XmlDocumentWriter();
    ~TSLY_XmlDocumentWriter();
    TSLY_XmlDocumentWriter(const TSLY_XmlDocumentWriter&) = delete;
    TSLY_XmlDocumentWriter& operator=(const TSLY_XmlDocumentWriter&) = delete;

    TSLY_XmlDocumentWriter& Start(const char* name);
    TSLY_XmlDocumentWriter& End();
    TSLY_XmlDocumentWriter& Element(const char* name, const char* text);
    TSLY_XmlDocumentWriter& Element(const char* name, const std::string& text) { return Element(name, text.c_str()); }
    // ValidValues > ValueSet > (Value, ValueDescription)...
    TSLY_XmlDocumentWriter& ValueSet(std::initializer_list<std::pair<const char*, const char*>> values);
    TSLY_XmlDocumentWriter& OnOffValues() { return ValueSet({{"0", "Disabled"}, {"1", "Enabled"}}); }
    // ValidValues > Value...
    TSLY_XmlDocumentWriter& BareValues(std::initializer_list<const char*> values);
    // ValidValueRange > Value
    TSLY_XmlDocumentWriter& Range(const char* range);
    bool ok() const { return ok_; }

    // Ends the document and writes it to a new file at path (never over an existing file or
    // through a link, owner-only). 0; kXmlFileOpenFailed when the file cannot be made;
    // kXmlFileWriteFailed when the document or the file could not be written (the file is removed).
    uint32_t SaveTo(const char* path);

private:
    void Check(int result);
    xmlBufferPtr buffer_ = nullptr;
    xmlTextWriterPtr writer_ = nullptr;
    bool ok_ = true;
};

// A parsed outside document, released with the object.
class TSLY_XmlInput {
public:
    TSLY_XmlInput() = default;
    ~TSLY_XmlInput();
    TSLY_XmlInput(const TSLY_XmlInput&) = delete;
    TSLY_XmlInput& operator=(const TSLY_XmlInput&) = delete;

    // A regular file of at most kXmlMaxFileSize bytes, parsed without network, DTD loading or
    // entity substitution; a document type declaration is refused. 0, kXmlFileOpenFailed,
    // kXmlFileReadFailed, or kXmlContentRefused when the bytes are no such document.
    uint32_t Load(const char* path);
    // The same from bytes in memory (the fuzz targets and the file path share it).
    uint32_t Parse(const char* bytes, std::size_t size);
    xmlNodePtr Root() const { return doc_ != nullptr ? xmlDocGetRootElement(doc_) : nullptr; }

private:
    xmlDocPtr doc_ = nullptr;
};

// A setting element of a reader's table: apply takes the value text and returns the refusal
// text, or nothing when the value was taken.
struct TSLY_XmlSetting {
    const char* element;
    std::function<std::optional<std::string>(const char* value)> apply;
};

// Walks the root's children and hands each named setting's text to its row (names compared
// without case; other elements, empty ones and comments skipped; a setting whose content is
// not text is refused). A root of another name is refused. 0, or kXmlContentRefused with the
// reason in message (size bytes, cut).
uint32_t TSLY_XmlReadSettings(const TSLY_XmlInput& input, const char* rootName, const TSLY_XmlSetting* rows,
                              std::size_t rowCount, char* message, std::size_t size);

// A whole-number setting: a value accepts() takes is handed to store(), any other (or a text that
// is no number) is refused with refusal.
TSLY_XmlSetting TSLY_XmlNumber(const char* element, std::function<bool(int64_t)> accepts,
                               std::function<void(int64_t)> store, std::string refusal);
// A port name setting: eight hexadecimal pairs, stored only when the whole text is one.
TSLY_XmlSetting TSLY_XmlWwpn(const char* element, uint8_t* name);

// A decimal integer of the whole text (blanks around it allowed); nothing for any other text.
std::optional<int64_t> TSLY_XmlParseInteger(const char* text);
// Eight two-digit hexadecimal groups with one separator, ':' or '-', throughout.
bool TSLY_XmlParseWwpn(const char* text, uint8_t wwpn[8]);

// The texts one kind of file reports its failures with.
struct TSLY_XmlFileTexts {
    const char* root;
    const char* createFailed;  // also when the document could not be written whole
    const char* openFailed;    // also when the path names no regular file
    const char* readFailed;    // also when the file is too large
    const char* parseFailed;
    const char* allocFailed = "Failed to alloc memory  !!!";  // nullptr: no text
};

// Writes a built document to a new file; 0, or the file layer's status with the kind's text.
uint32_t TSLY_XmlSaveDocument(TSLY_XmlDocumentWriter& writer, const char* path, const TSLY_XmlFileTexts& texts,
                              char* message, std::size_t size);
// Loads a file and applies its settings; 0, or the file layer's status with the reason.
uint32_t TSLY_XmlLoadSettings(const char* path, const TSLY_XmlFileTexts& texts, const TSLY_XmlSetting* rows,
                              std::size_t rowCount, char* message, std::size_t size);
