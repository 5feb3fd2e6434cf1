// vnpack-nvram: the NVRAM template of an adapter family, from the simulator's layout table.
//   vnpack-nvram --device 0xC706 [--ssvid 0xF72A] [--ssdid 0x0131] [--oem N] --out nvramC7fc.dat
// With --oem the template carries that OEM's operating parameters in place of the defaults.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "config/TemplateEngine.h"
#include "nvram_template.hpp"

int main(int argc, char** argv)
{
    CLI::App app{"Writes the NVRAM template of an adapter family"};
    uint16_t deviceId = 0, ssvid = 0xF72A, ssdid = 0;
    std::string out;
    int32_t oem = -1;
    app.add_option("--device", deviceId, "a PCI device ID of the family")->required();
    app.add_option("--ssvid", ssvid, "the subsystem vendor ID the template carries");
    app.add_option("--ssdid", ssdid, "the subsystem device ID the template carries");
    app.add_option("--oem", oem, "the OEM type whose operating parameters the template sets")
        ->check(CLI::Range(0, 6));
    app.add_option("--out", out, "the template file")->required();
    CLI11_PARSE(app, argc, argv);

    const vnsim::NvramLayoutInfo layout = vnsim::NvramLayoutForDevice(deviceId);
    const std::string text = vnpack::NvramTemplateText(
        layout, ssvid, ssdid, oem >= 0 ? vnpack::OemTemplateValues(layout, static_cast<uint32_t>(oem)) : std::map<uint32_t, uint64_t>{});
    // The template must build an image of the family's size with the library's engine.
    std::vector<uint8_t> image(layout.size, 0);
    if (tmpl::PackLines(tmpl::Dialect::Nvram, tmpl::TextLines(text), image) != tmpl::kOk) {
        std::cerr << "vnpack-nvram: the template of device 0x" << std::hex << deviceId << " does not build\n";
        return 1;
    }
    const std::string temp = out + ".part";
    {
        std::ofstream file(temp, std::ios::trunc);
        file << text;
        if (!file.flush()) {
            std::cerr << "vnpack-nvram: " << temp << ": cannot be written\n";
            return 1;
        }
    }
    if (std::rename(temp.c_str(), out.c_str()) != 0) {
        std::cerr << "vnpack-nvram: " << out << ": cannot be replaced\n";
        return 1;
    }
    return 0;
}
