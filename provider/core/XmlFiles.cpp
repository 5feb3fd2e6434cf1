#include "core/XmlFiles.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include <libxml/parser.h>

#include "core/DebugLog.h"
#include "core/TextHelpers.h"

void TSLY_XmlInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

namespace {
const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

bool WriteAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
}  // namespace

TSLY_XmlDocumentWriter::TSLY_XmlDocumentWriter() {
    TSLY_XmlInitOnce();
    buffer_ = xmlBufferCreate();
    writer_ = buffer_ != nullptr ? xmlNewTextWriterMemory(buffer_, 0) : nullptr;
    ok_ = writer_ != nullptr;
    if (ok_) Check(xmlTextWriterSetIndent(writer_, 1));
}

TSLY_XmlDocumentWriter::~TSLY_XmlDocumentWriter() {
    if (writer_ != nullptr) xmlFreeTextWriter(writer_);
    if (buffer_ != nullptr) xmlBufferFree(buffer_);
}

void TSLY_XmlDocumentWriter::Check(int result) {
    if (result < 0) ok_ = false;
}

TSLY_XmlDocumentWriter& TSLY_XmlDocumentWriter::Start(const char* name) {
    if (ok_) Check(xmlTextWriterStartElement(writer_, X(name)));
    return *this;
}

TSLY_XmlDocumentWriter& TSLY_XmlDocumentWriter::End() {
    if (ok_) Check(xmlTextWriterEndElement(writer_));
    return *this;
}

TSLY_XmlDocumentWriter& TSLY_XmlDocumentWriter::Element(const char* name, const char* text) {
    if (ok_) Check(xmlTextWriterWriteElement(writer_, X(name), X(text)));
    return *this;
}

TSLY_XmlDocumentWriter& TSLY_XmlDocumentWriter::ValueSet(
    std::initializer_list<std::pair<const char*, const char*>> values) {
    Start("ValidValues").Start("ValueSet");
    for (const auto& [value, description] : values) Element("Value", value).Element("ValueDescription", description);
    return End().End();
}

TSLY_XmlDocumentWriter& TSLY_XmlDocumentWriter::BareValues(std::initializer_list<const char*> values) {
    Start("ValidValues");
    for (const char* value : values) Element("Value", value);
    return End();
}

TSLY_XmlDocumentWriter& TSLY_XmlDocumentWriter::Range(const char* range) {
    return Start("ValidValueRange").Element("Value", range).End();
}

uint32_t TSLY_XmlDocumentWriter::SaveTo(const char* path) {
    if (ok_) Check(xmlTextWriterEndDocument(writer_));
    if (ok_) {
        // Flushes what the writer holds into the buffer.
        xmlFreeTextWriter(writer_);
        writer_ = nullptr;
    }
    if (!ok_ || buffer_ == nullptr) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: document not built for %s", __func__, __LINE__, path);
        return kXmlFileWriteFailed;
    }
    const std::string file = TSLY_FC_PRVDR_FilePath(path);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: %s not created: %s", __func__, __LINE__, path,
                                 std::strerror(errno));
        return kXmlFileOpenFailed;
    }
    const char* bytes = reinterpret_cast<const char*>(xmlBufferContent(buffer_));
    const bool written = WriteAll(fd, bytes, static_cast<std::size_t>(xmlBufferLength(buffer_)));
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: %s not written: %s", __func__, __LINE__, path,
                                 std::strerror(errno));
        ::unlink(file.c_str());
        return kXmlFileWriteFailed;
    }
    return 0;
}

TSLY_XmlInput::~TSLY_XmlInput() {
    if (doc_ != nullptr) xmlFreeDoc(doc_);
}

uint32_t TSLY_XmlInput::Load(const char* path) {
    // The platform maps a path only when it can allocate; nothing else makes it fail.
    const std::string file = TSLY_FC_PRVDR_FilePath(path);
    if (file.empty() && path != nullptr && path[0] != '\0') {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Failed to alloc memory  !!!", __func__, __LINE__);
        return kXmlNoMemory;
    }
    // Without blocking: a FIFO or a device at the path must not hold the request.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: %s not opened: %s", __func__, __LINE__, path,
                                 std::strerror(errno));
        return kXmlFileOpenFailed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: %s is not a regular file", __func__, __LINE__, path);
        ::close(fd);
        return kXmlFileOpenFailed;
    }
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kXmlMaxFileSize) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: %s has %lld bytes, more than %zu", __func__, __LINE__,
                                 path, static_cast<long long>(st.st_size), kXmlMaxFileSize);
        ::close(fd);
        return kXmlFileReadFailed;
    }
    // A buffer of the file's size (and one byte to see it grow), widened to the limit only when
    // the file grows while it is read.
    std::vector<char> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    } catch (const std::bad_alloc&) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Failed to alloc memory  !!!", __func__, __LINE__);
        ::close(fd);
        return kXmlNoMemory;
    }
    std::size_t size = 0;
    while (size < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: %s not read: %s", __func__, __LINE__, path,
                                     std::strerror(errno));
            ::close(fd);
            return kXmlFileReadFailed;
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
        if (size == bytes.size() && bytes.size() <= kXmlMaxFileSize) {
            try {
                bytes.resize(kXmlMaxFileSize + 1);
            } catch (const std::bad_alloc&) {
                TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Failed to alloc memory  !!!", __func__,
                                         __LINE__);
                ::close(fd);
                return kXmlNoMemory;
            }
        }
    }
    ::close(fd);
    if (size > kXmlMaxFileSize) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: %s grew past %zu bytes", __func__, __LINE__, path,
                                 kXmlMaxFileSize);
        return kXmlFileReadFailed;
    }
    const uint32_t status = Parse(bytes.data(), size);
    if (status != 0)
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: %s is no usable XML document", __func__, __LINE__, path);
    return status;
}

uint32_t TSLY_XmlInput::Parse(const char* bytes, std::size_t size) {
    TSLY_XmlInitOnce();
    if (doc_ != nullptr) xmlFreeDoc(doc_);
    doc_ = nullptr;
    if (size > kXmlMaxFileSize) return kXmlFileReadFailed;
    // No network, no external subset, no entity substitution, no default attributes.
    constexpr int kOptions = XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA |
                             XML_PARSE_NONET;
    doc_ = xmlReadMemory(bytes, static_cast<int>(size), nullptr, nullptr, kOptions);
    if (doc_ == nullptr) return kXmlContentRefused;
    if (doc_->intSubset != nullptr || doc_->extSubset != nullptr) {
        xmlFreeDoc(doc_);
        doc_ = nullptr;
        return kXmlContentRefused;
    }
    return 0;
}

uint32_t TSLY_XmlReadSettings(const TSLY_XmlInput& input, const char* rootName, const TSLY_XmlSetting* rows,
                              std::size_t rowCount, char* message, std::size_t size) {
    const xmlNodePtr root = input.Root();
    const char* name = root != nullptr ? reinterpret_cast<const char*>(root->name) : "";
    if (root == nullptr || strcasecmp(name, rootName) != 0) {
        TSLY_FC_PRVDR_FormatString(message, size, size - 1, "Invalid Input! The root element '%.40s' is not '%s'.",
                                   name, rootName);
        return kXmlContentRefused;
    }
    for (xmlNodePtr child = root->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || child->children == nullptr) continue;
        const char* element = reinterpret_cast<const char*>(child->name);
        const TSLY_XmlSetting* row = nullptr;
        for (std::size_t i = 0; i < rowCount && row == nullptr; ++i)
            if (strcasecmp(element, rows[i].element) == 0) row = &rows[i];
        if (row == nullptr) continue;
        const xmlNodePtr value = child->children;
        if (value->type != XML_TEXT_NODE || value->content == nullptr) {
            TSLY_FC_PRVDR_FormatString(message, size, size - 1, "Invalid Input! '%s' must hold a value as text.",
                                       row->element);
            return kXmlContentRefused;
        }
        const std::optional<std::string> refused = row->apply(reinterpret_cast<const char*>(value->content));
        if (refused) {
            TSLY_FC_PRVDR_FormatString(message, size, size - 1, "%s", refused->c_str());
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: element %s refused: %s", __func__, __LINE__,
                                     row->element, refused->c_str());
            return kXmlContentRefused;
        }
    }
    return 0;
}

std::optional<int64_t> TSLY_XmlParseInteger(const char* text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const char* p = text;
    while (blank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return std::nullopt;
    // Saturates well beyond every field's range, so a long number is still refused as too large.
    constexpr int64_t kCeiling = std::numeric_limits<int64_t>::max() / 16;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value < kCeiling) value = value * 10 + (*p - '0');
    while (blank(*p)) ++p;
    if (*p != '\0') return std::nullopt;
    return negative ? -value : value;
}

bool TSLY_XmlParseWwpn(const char* text, uint8_t wwpn[8]) {
    const std::size_t length = strnlen(text, 24);
    if (length != 23 || (text[2] != ':' && text[2] != '-')) return false;
    return TSLY_FC_PRVDR_ValidateWWPN(text, length, wwpn) == 0;
}

uint32_t TSLY_XmlSaveDocument(TSLY_XmlDocumentWriter& writer, const char* path, const TSLY_XmlFileTexts& texts,
                              char* message, std::size_t size) {
    const uint32_t status = writer.SaveTo(path);
    if (status != 0) TSLY_FC_PRVDR_FormatString(message, size, size - 1, "%s", texts.createFailed);
    return status;
}

uint32_t TSLY_XmlLoadSettings(const char* path, const TSLY_XmlFileTexts& texts, const TSLY_XmlSetting* rows,
                              std::size_t rowCount, char* message, std::size_t size) {
    TSLY_XmlInput input;
    uint32_t status = kXmlNoMemory;
    try {
        status = input.Load(path);
    } catch (const std::bad_alloc&) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Failed to alloc memory  !!!", __func__, __LINE__);
    }
    const char* text = status == kXmlFileOpenFailed   ? texts.openFailed
                       : status == kXmlFileReadFailed ? texts.readFailed
                       : status == kXmlNoMemory       ? texts.allocFailed
                                                      : texts.parseFailed;
    if (status != 0) {
        if (text != nullptr) TSLY_FC_PRVDR_FormatString(message, size, size - 1, "%s", text);
        return status;
    }
    try {
        return TSLY_XmlReadSettings(input, texts.root, rows, rowCount, message, size);
    } catch (const std::bad_alloc&) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Failed to alloc memory  !!!", __func__, __LINE__);
        if (texts.allocFailed != nullptr) TSLY_FC_PRVDR_FormatString(message, size, size - 1, "%s", texts.allocFailed);
        return kXmlNoMemory;
    }
}

TSLY_XmlSetting TSLY_XmlNumber(const char* element, std::function<bool(int64_t)> accepts,
                               std::function<void(int64_t)> store, std::string refusal) {
    return {element, [accepts = std::move(accepts), store = std::move(store),
                      refusal = std::move(refusal)](const char* text) -> std::optional<std::string> {
                const std::optional<int64_t> value = TSLY_XmlParseInteger(text);
                if (!value || !accepts(*value)) return refusal;
                store(*value);
                return std::nullopt;
            }};
}

TSLY_XmlSetting TSLY_XmlWwpn(const char* element, uint8_t* name) {
    std::string refusal =
        std::string("Invalid Input! '") + element + "' must be eight hexadecimal pairs joined by ':' or '-'.";
    return {element, [name, refusal = std::move(refusal)](const char* text) -> std::optional<std::string> {
                uint8_t parsed[8];
                if (!TSLY_XmlParseWwpn(text, parsed)) return refusal;
                std::memcpy(name, parsed, sizeof parsed);
                return std::nullopt;
            }};
}
