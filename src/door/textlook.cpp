// The line ends and byte-order mark of a text file, read through DOS.
#include "door/textlook.h"

#include "platform/dos/dos.h"

namespace {

constexpr unsigned char Cr = 13;
constexpr unsigned char Lf = 10;
constexpr unsigned char Bom[] = {0xEF, 0xBB, 0xBF};

}  // namespace

TextFileLook LookAtTextFile(std::string_view Name)
{
    TextFileLook Look{false, false, 0, 0, 0};
    uint16_t Handle = 0;
    if (DosOpen(Name, DosOpenRead, Handle) != DosOk) return Look;
    static unsigned char Buffer[65536];
    bool AfterCr = false;
    bool LineOpen = false;  // bytes since the last LF
    // How much of the mark the file's first bytes have matched, while they
    // match it.
    uint32_t MarkMatched = 0;
    bool MarkOpen = true;
    for (;;) {
        uint32_t Got = 0;
        if (DosRead(Handle, Buffer, sizeof Buffer, Got) != DosOk) {
            DosClose(Handle);
            return Look;
        }
        if (Got == 0) break;
        for (uint32_t I = 0; I < Got; ++I) {
            unsigned char B = Buffer[I];
            if (MarkOpen) {
                MarkOpen = B == Bom[MarkMatched] && ++MarkMatched < sizeof Bom;
                Look.ByteOrderMark = MarkMatched == sizeof Bom;
            }
            if (B == Lf) {
                ++Look.Lines;
                if (!AfterCr) {
                    ++Look.LfOnlyLines;
                    if (Look.FirstLfOnly == 0) Look.FirstLfOnly = Look.Lines;
                }
                LineOpen = false;
            } else {
                LineOpen = true;
            }
            AfterCr = B == Cr;
        }
    }
    if (LineOpen) ++Look.Lines;
    DosClose(Handle);
    Look.Read = true;
    return Look;
}
