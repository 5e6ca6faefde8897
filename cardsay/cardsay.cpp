#include "cardsay.h"

#include <cstdio>

#include "LOADDRV0.h"
#include "platform/pc.h"
#include "platform/runtime.h"
#include "platform/sbkit.h"

static const int kDrvBuffers = 16;

// Set once the driver played the file to its end without an error: the exit status.
static int played;

void PlayVoiceInBkgnd() {
    // The driver clears the word from its interrupt; halting until the next one costs
    // nothing and reads the word afresh each time.
    while (ct_voice_status != 0) pc::cpu_idle();
}

void ShowError() {
    int Err = ctvd_drv_error();
    printf("Driver error = %2d\n", Err);
    Err = ctvd_ext_error();
    if (Err != 0) printf("DOS error = %2d\n", Err);
}

void OutputFile(const char* szFilename) {
    int Handle = dos::open(szFilename, dos::kRead);
    if (Handle == -1) {
        printf("Open %s file error\n", szFilename);
        return;
    }
    ctvd_speaker(1);
    if (ctvd_output(Handle) != 0) {
        ShowError();
    } else {
        PlayVoiceInBkgnd();
        if (ctvd_drv_error() != 0)
            ShowError();
        else
            played = 1;
    }
    dos::close(Handle);
}

int cardsay_main(int argc, char** argv) {
    played = 0;
    if (argc <= 1) return pc::kExitOk;

    if (GetEnvSetting() != 0) {
        printf("BLASTER environment not set or incomplete or invalid.\n");
        return pc::kExitFailure;
    }
    if ((sbc_check_card() & 4) == 0) {
        printf("Sound Blaster Card not found or wrong I/O settings.\n");
        return pc::kExitFailure;
    }
    if (sbc_test_int() == 0) {
        printf("Error on interrupt.\n");
        return pc::kExitFailure;
    }
    if (sbc_test_dma() < 0) {
        printf("Error on DMA channel.\n");
        return pc::kExitFailure;
    }

    ctvdsk_drv = LoadDriver("CTVDSK.DRV");
    if (ctvdsk_drv.is_null()) return pc::kExitFailure;

    if (ctvd_init(kDrvBuffers) != 0) {
        ShowError();
        return pc::kExitFailure;
    }
    OutputFile(argv[1]);
    ctvd_terminate();
    dos::unlink(argv[1]);
    return played ? pc::kExitOk : pc::kExitFailure;
}
