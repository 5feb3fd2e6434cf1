// The text report of a port's transceiver EEPROM (page A0h then page A2h, 512 bytes): the media
// information block, the digital diagnostics table and the field-by-field listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kSfpImageSize = 512;
constexpr size_t kSfpReportSize = 16384;

struct SFP_CODE_ENTRY {
    int16_t Value;  // a byte value or a bit mask; -1 ends the table
    const char* Text;
};

struct SFP_FIELD_ENTRY {
    uint16_t Offset;  // into the whole image; 0xFFFE a section header, 0xFFFF the end entry
    const char* Label;
    const SFP_CODE_ENTRY* Codes;
    uint16_t Size;
    uint8_t Type;  // 92 to 100
};

extern const SFP_FIELD_ENTRY g_SFPFieldTable[];

// The report under construction: appends never let it pass kSfpReportSize - 1 characters.
class SfpReportText {
public:
    void Append(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Append(const std::string& text);
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// Rows: temperature, voltage, Tx bias, Tx power, Rx power; columns: value, high alarm, high
// warning, low warning, low alarm.
extern float valueArray[5][5];

void CalculateDetailsDMIData(const uint8_t* image);
void PrintSFPDiagnosticTable(const uint8_t* image, SfpReportText* report);
void PrintSFP(const uint8_t* image, SfpReportText* report);
void PrintMediaInformation(const uint8_t* image, SfpReportText* report);
const SFP_FIELD_ENTRY* FindSFPField(const uint8_t* image, const char* label);
uint8_t GetFieldValue(const SFP_FIELD_ENTRY* field, const uint8_t* image);
char* GetFieldText(const uint8_t* image, const char* mode, uint16_t offset, char* text, size_t size);
void GetFieldString(const SFP_FIELD_ENTRY* field, const uint8_t* image, char* out, size_t size);
uint32_t HexTextToInt(const char* text);
// out holds 256 bytes.
void GetBitDataCodeTable(const SFP_FIELD_ENTRY* field, const uint8_t* image, const SFP_CODE_ENTRY* codes, char* out,
                         bool all);
int GetSFPTableBitValue(const uint8_t* image);
const char* GetSFPValueStatus(int quantity);
int findbit(uint32_t value, int bit);

// The maker's module signature in bytes 96-101 of page A0h.
extern const uint8_t kTslyMakerSfpSignature[6];

// The whole report of GetSFPData as its lines (empty lines dropped, at most 255 of at most 255
// characters each).
std::vector<std::string> TSLY_FC_PRVDR_SfpReportLines(const uint8_t* image);
