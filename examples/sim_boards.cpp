// The simulated driver from a host's own code, its tests say: vxcamera::fgsim
// brings fgsim's control API (fgsim/control.h) and the platform's board API
// (bfsdk/biapi.h), the calls the module itself makes. This lists the simulated
// boards as FGSIM_CONFIG sets them up and opens each one as the module would.
#include <bfsdk/biapi.h>
#include <fgsim/control.h>

#include <cstdio>
#include <string>

int main()
{
    const std::string refused = fgsim::environmentError();
    if (!refused.empty()) {
        std::fprintf(stderr, "sim_boards: FGSIM_CONFIG refused: %s\n", refused.c_str());
        return 2;
    }
    int failed = 0;
    for (int board = 0; board < fgsim::boardCount(); ++board) {
        const fgsim::BoardConfig config = fgsim::boardConfig(board);
        Bd handle = nullptr;
        const BIRC status = BiBrdOpen(0, static_cast<uint32_t>(board), &handle);
        std::printf("sim_boards: board %d: %dx%d, %d bits, %s\n", board, config.width, config.height,
                    config.bits, status == BI_OK ? "opens" : "does not open");
        if (status == BI_OK)
            BiBrdClose(handle);
        else
            ++failed;
    }
    return failed == 0 ? 0 : 1;
}
