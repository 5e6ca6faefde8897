// Build tool: writes the driver image CTVDSK.DRV to the path given.
#include <fstream>
#include <iostream>

#include "platform/drivers/sbdriver.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: ctvdsk_image OUTPUT\n";
        return 2;
    }
    const std::string image = pc::sb::driver_image();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        std::cerr << "ctvdsk_image: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
