// Status codes turned into message texts, and the names of the tools that write an adapter's flash.
#pragma once

#include <cstdint>

// Codes the provider itself produces besides the library's.
constexpr uint32_t TSLY_STATUS_INVALID_INPUT = 2;
constexpr uint32_t TSLY_STATUS_PATH_FORMAT = 500;
constexpr uint32_t TSLY_STATUS_PATH_NO_DIRECTORY = 501;
constexpr uint32_t TSLY_STATUS_PATH_NO_FILE = 502;

// Writes the status's text into text (length bytes, at most 128); nothing when text is null
// or length is above 128.
void TSLY_FC_PRVDR_GetErrorString(uint32_t status, char* text, uint16_t length);
// The display name of a flash tool ID ("FCTV" -> "FC Toolvane"); "Unknown" for any other ID.
void TSLY_FC_PRVDR_Mapp_FlashToolId(const char* toolId, const void* unused, char name[64]);
