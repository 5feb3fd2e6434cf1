// The RDP test of a port and the decoder that turns the switch's reply into a text report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t kTslyRdpResponseSize = 508;
constexpr std::size_t kTslyRdpReportSize = 8192;

// The report of the last decode; used under g_lock only.
extern char g_RDPDataBuffer[kTslyRdpReportSize];

// Runs the test and writes the port's identity texts (port WWN and node WWN 64 bytes, port ID 32)
// and, on success, the report (8192 bytes, zeroed by the caller). 121 below family index 24.
uint32_t TSLY_FC_PRVDR_DiagnosticsRDPTest(uint32_t host, uint64_t port, char portWwn[64], char nodeWwn[64],
                                          char portId[32], char report[kTslyRdpReportSize]);

// Appends the report of the size bytes of a reply (at most 508 are read) to g_RDPDataBuffer. A
// length running past the bytes received ends the decoding there; a report that would outgrow
// the buffer ends with a line saying it was cut.
void TSLY_FC_PRVDR_ParseRDPData(const uint8_t* response, std::size_t size);

uint32_t TSLY_FC_PRVDR_GetFourBytesRdpData(const uint8_t* buffer, int32_t offset);
char* TSLY_FC_PRVDR_DecodePortSpeedCapabilities(uint16_t bits, char text[256]);
uint16_t TSLY_FC_PRVDR_DecodePortOperatingSpeed(uint16_t bits);
void TSLY_FC_PRVDR_DecodePNPortPhysicalType(uint32_t word);
void TSLY_FC_PRVDR_DecodeSFPFlagInfo(uint16_t flags);
// Temperature thresholds: signed values in 1/256 degree Celsius, as the transceiver reports.
float TSLY_FC_PRVDR_CalculateTemperatureHighAlarm(uint16_t value);
float TSLY_FC_PRVDR_CalculateTemperatureHighWarning(uint16_t value);
float TSLY_FC_PRVDR_CalculateTemperatureLowAlarm(uint16_t value);
float TSLY_FC_PRVDR_CalculateTemperatureLowWarning(uint16_t value);
int TSLY_FC_PRVDR_Findbit(uint16_t value);
uint32_t TSLY_FC_PRVDR_GetMSB(uint32_t value);

// The report as the class shows it: one element per line, empty lines gone, lines of at most 255
// characters, an empty element before every odd-numbered dash line; "N/A" for an empty report.
std::vector<std::string> TSLY_RdpDataLines(const char* report);
