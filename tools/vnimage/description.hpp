// Image descriptions of the image tool: JSON in, image bytes out.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "imagefmt/imagefmt.hpp"

namespace vnimage {

using json = nlohmann::json;

// The image a description names; std::runtime_error names the field that is wrong.
imagefmt::Bytes Build(const json& description, const std::string& where = "description");

}  // namespace vnimage
