// Image loading: PNG decodes to top-first RGBA; every other file gives a message and no pixels,
// and a header claiming an absurd size is refused before any pixel is decoded.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assets/asset_store.h"
#include "assets/stb_image_impl.h"
#include "scratch_dir.h"

namespace {

const std::string kFixtures = std::string(KESTREL_TEST_DATA) + "/assets/";

TEST(LoadImage, PngDecodesToRgbaWithTheTopRowFirst) {
    AssetStore store;
    Image image;
    std::string message;
    ASSERT_TRUE(store.LoadImage(kFixtures + "rgba_3x2.png", image, &message)) << message;
    EXPECT_EQ(message, "loaded " + kFixtures + "rgba_3x2.png");
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    // Top row red, green, blue; bottom row white, half-transparent black, transparent grey.
    const std::vector<std::uint8_t> expected = {255, 0,   0,   255, 0, 255, 0, 255, 0,   0,   255, 255,
                                                255, 255, 255, 255, 0, 0,   0, 128, 128, 128, 128, 0};
    EXPECT_EQ(image.rgba, expected);
}

TEST(LoadImage, SixteenBitGreyIsReducedToEightBitRgba) {
    AssetStore store;
    Image image;
    ASSERT_TRUE(store.LoadImage(kFixtures + "grey16_2x1.png", image, nullptr));
    ASSERT_EQ(image.rgba.size(), 8u);
    const std::vector<std::uint8_t> expected = {255, 255, 255, 255, 128, 128, 128, 255};
    EXPECT_EQ(image.rgba, expected);
}

// Each case: fixture name and the start of the message ("could not decode NAME: reason").
TEST(LoadImage, FilesThatAreNotDecodablePngsFailWithTheReason) {
    struct Case {
        const char* file;
        const char* reason;  // empty: any non-empty reason
    };
    const Case cases[] = {
        {"huge_header.png", "too large"},  // stb_image's own side limit
        {"too_many_pixels.png", "image too large"},  // our pixel-count limit
        {"truncated.png", ""},
        // 81 bytes: a good IDAT, then the length (1.9 GB) and type of another without its body.
        {"cut_idat.png", "chunk longer than the file"},
        {"tiny.gif", ""},  // a valid GIF: only the PNG decoder is built in
        {"not_an_image.txt", ""},
        {"empty.bin", ""},
    };
    AssetStore store;
    for (const Case& c : cases) {
        const std::string name = kFixtures + c.file;
        Image image;
        image.width = 7;
        image.rgba = {1, 2, 3};
        std::string message;
        EXPECT_FALSE(store.LoadImage(name, image, &message)) << c.file;
        const std::string prefix = "could not decode " + name + ": ";
        ASSERT_EQ(message.compare(0, prefix.size(), prefix), 0) << message;
        const std::string reason = message.substr(prefix.size());
        if (*c.reason) {
            EXPECT_EQ(reason, c.reason) << c.file;
        } else {
            EXPECT_FALSE(reason.empty()) << c.file;
        }
        EXPECT_EQ(image.width, 0);
        EXPECT_EQ(image.height, 0);
        EXPECT_TRUE(image.rgba.empty());
    }
}

TEST(LoadImage, MissingFileAndNullMessage) {
    AssetStore store;
    Image image;
    std::string message;
    EXPECT_FALSE(store.LoadImage("data/no_such_picture.png", image, &message));
    EXPECT_EQ(message, "missing data/no_such_picture.png");
    EXPECT_FALSE(store.LoadImage("data/no_such_picture.png", image, nullptr));
}

TEST(LoadImage, ImageInsideThePackDecodes) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "data");
    std::string error;
    const std::string png = ReadFileBytes(kFixtures + "rgba_3x2.png");
    ASSERT_TRUE(WritePack(dir / "data/assets.pack", {{"data/pictures/frame.png", Bytes(png)}}, &error)) << error;
    WorkingDirectory cd(dir.Path());
    AssetStore store;
    Image image;
    ASSERT_TRUE(store.LoadImage("data/pictures/frame.png", image, nullptr));
    EXPECT_EQ(image.width, 3);
}

// ---- PNGs built byte by byte ----

using PngBytes = std::vector<std::uint8_t>;

void PutBe32(PngBytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A chunk with a zero CRC (the decoder does not check it).
void PutChunk(PngBytes& out, const char* type, const PngBytes& body, std::uint32_t claimed_length) {
    PutBe32(out, claimed_length);
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    PutBe32(out, 0);
}

void PutChunk(PngBytes& out, const char* type, const PngBytes& body) {
    PutChunk(out, type, body, static_cast<std::uint32_t>(body.size()));
}

PngBytes Header(std::uint32_t width, std::uint32_t height, int depth, int colour, int interlace) {
    PngBytes body;
    PutBe32(body, width);
    PutBe32(body, height);
    body.insert(body.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour), 0, 0,
                             static_cast<std::uint8_t>(interlace)});
    return body;
}

// A zlib stream of one stored (uncompressed) block.
PngBytes StoredZlib(const PngBytes& raw) {
    PngBytes z = {0x78, 0x01, 0x01, static_cast<std::uint8_t>(raw.size() & 0xFF),
                  static_cast<std::uint8_t>(raw.size() >> 8), static_cast<std::uint8_t>(~raw.size() & 0xFF),
                  static_cast<std::uint8_t>((~raw.size() >> 8) & 0xFF)};
    z.insert(z.end(), raw.begin(), raw.end());
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(z, (b << 16) | a);
    return z;
}

// A zlib stream inflating to `runs` * 258 + 1 zero bytes in a few bytes per kilobyte: one fixed
// Huffman block of a literal 0 and repeated copies of length 258 at distance 1.
PngBytes ZlibBomb(std::size_t runs) {
    PngBytes z = {0x78, 0x01};
    std::uint32_t bits = 0;
    int count = 0;
    const auto put = [&](std::uint32_t value, int n) {  // least significant bit first
        for (int i = 0; i < n; ++i) {
            bits |= ((value >> i) & 1u) << count;
            if (++count == 8) {
                z.push_back(static_cast<std::uint8_t>(bits));
                bits = 0;
                count = 0;
            }
        }
    };
    const auto put_code = [&](std::uint32_t code, int n) {  // Huffman codes go most significant bit first
        for (int i = n - 1; i >= 0; --i) put((code >> i) & 1u, 1);
    };
    put(1, 1);           // final block
    put(1, 2);           // fixed Huffman codes
    put_code(0x30, 8);   // literal 0
    for (std::size_t r = 0; r < runs; ++r) {
        put_code(0xC5, 8);  // length 258 (code 285)
        put_code(0, 5);     // distance 1
    }
    put_code(0, 7);  // end of block
    put(0, 7);       // flush the last byte
    PutBe32(z, 0);
    return z;
}

PngBytes Png(const PngBytes& header, const std::vector<PngBytes>& idat_chunks) {
    PngBytes png = {137, 80, 78, 71, 13, 10, 26, 10};
    PutChunk(png, "IHDR", header);
    for (const PngBytes& data : idat_chunks) PutChunk(png, "IDAT", data);
    PutChunk(png, "IEND", {});
    return png;
}

bool Decode(const PngBytes& png, Image& image, std::string& reason) {
    return DecodeImageRgba8(png.data(), png.size(), image, reason);
}

TEST(LoadImage, ChunksAndImageDataAreBoundedBeforeDecoding) {
    Image image;
    std::string reason;

    // An interlaced 3 x 2 grey image: the seven reduced images hold pixels (0,0), (2,0), (1,0) and
    // the second row, ten bytes of scanlines with their filter bytes.
    const PngBytes interlaced = Png(Header(3, 2, 8, 0, 1), {StoredZlib({0, 10, 0, 30, 0, 20, 0, 40, 50, 60})});
    ASSERT_TRUE(Decode(interlaced, image, reason)) << reason;
    EXPECT_EQ(image.rgba, (std::vector<std::uint8_t>{10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255,
                                                     40, 40, 40, 255, 50, 50, 50, 255, 60, 60, 60, 255}));

    // A zero-length first IDAT (legal) decodes like the file without it.
    const PngBytes plain = Png(Header(2, 1, 8, 0, 0), {StoredZlib({0, 7, 9})});
    const PngBytes split = Png(Header(2, 1, 8, 0, 0), {{}, StoredZlib({0, 7, 9}), {}});
    ASSERT_TRUE(Decode(plain, image, reason)) << reason;
    const std::vector<std::uint8_t> expected = image.rgba;
    ASSERT_TRUE(Decode(split, image, reason)) << reason;
    EXPECT_EQ(image.rgba, expected);

    // 54 bytes whose IDAT claims 2 GiB: refused before anything is reserved for it.
    PngBytes claims = Png(Header(1, 1, 8, 0, 0), {});
    claims.resize(claims.size() - 12);  // no IEND
    PutChunk(claims, "IDAT", {0x78, 0x01, 0, 0, 0, 0, 0, 0, 0}, 0x7FFFFFFFu);
    claims.resize(54);
    EXPECT_FALSE(Decode(claims, image, reason));
    EXPECT_EQ(reason, "chunk longer than the file");

    // A 1 x 1 image whose data would inflate to 64 MiB: 330 kB of data is more than any encoder
    // writes for 4 bytes of scanline, refused before inflating. In 49 kB (7.7 MB inflated) it is
    // refused after inflating at most a few kilobytes.
    const PngBytes bomb = Png(Header(1, 1, 8, 2, 0), {ZlibBomb(std::size_t{64} << 20 >> 8)});
    EXPECT_LT(bomb.size(), 500000u);
    EXPECT_FALSE(Decode(bomb, image, reason));
    EXPECT_EQ(reason, "image data longer than the image needs");
    EXPECT_TRUE(image.rgba.empty());
    const PngBytes small_bomb = Png(Header(1, 1, 8, 2, 0), {ZlibBomb(30000)});
    EXPECT_LT(small_bomb.size(), 65536u);
    EXPECT_FALSE(Decode(small_bomb, image, reason));
    EXPECT_EQ(reason, "image data corrupt or larger than the image");
    EXPECT_TRUE(image.rgba.empty());
    // The same stream is accepted where the header's size needs all of it (the bomb is well formed).
    const std::size_t runs = 400;
    const std::uint32_t rows = static_cast<std::uint32_t>((runs * 258 + 1) / 64);  // 64 bytes a row
    ASSERT_TRUE(Decode(Png(Header(63, rows, 8, 0, 0), {ZlibBomb(runs)}), image, reason)) << reason;
    EXPECT_EQ(image.height, static_cast<int>(rows));

    // Header first, and a sane one.
    EXPECT_FALSE(Decode(Png(Header(1, 1, 3, 0, 0), {StoredZlib({0, 0})}), image, reason));
    EXPECT_EQ(reason, "bad header");
    EXPECT_FALSE(Decode(Png(Header(1, 1, 8, 0, 0), {}), image, reason));
    EXPECT_EQ(reason, "no image data");
}

// ---- Damaged chunk layouts: refused with a reason, in bounded memory ----

// Length and type of a chunk, without its body and CRC.
PngBytes ChunkHeader(const char* type, std::uint32_t claimed_length) {
    const auto byte = [&](int shift) { return static_cast<std::uint8_t>(claimed_length >> shift); };
    return {byte(24), byte(16), byte(8), byte(0), static_cast<std::uint8_t>(type[0]), static_cast<std::uint8_t>(type[1]),
            static_cast<std::uint8_t>(type[2]), static_cast<std::uint8_t>(type[3])};
}

PngBytes Join(std::initializer_list<PngBytes> parts) {
    PngBytes out;
    for (const PngBytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Signature, then the chunks in the order given (no IEND unless listed).
PngBytes Chunks(std::initializer_list<std::pair<const char*, PngBytes>> chunks) {
    PngBytes png = {137, 80, 78, 71, 13, 10, 26, 10};
    for (const auto& [type, body] : chunks) PutChunk(png, type, body);
    return png;
}

// What decoding gave: "ok WxH" or the reason.
std::string Outcome(const PngBytes& png) {
    Image image;
    std::string reason;
    if (!Decode(png, image, reason)) return reason;
    return "ok " + std::to_string(image.width) + "x" + std::to_string(image.height);
}

// The sanitizers' shadow memory makes an address-space limit meaningless.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KESTREL_LIMITS_ADDRESS_SPACE 1
#endif

#ifdef KESTREL_LIMITS_ADDRESS_SPACE
// Runs `work` in a child process whose address space may grow by at most `megabytes` beyond its
// size at the start, and returns the text it produced. An allocation past the limit fails there:
// stb_image reports "outofmem", a C++ allocation throws and the text says "out of memory".
std::string RunWithAddressSpaceLimit(std::size_t megabytes, const std::function<std::string()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        close(fds[0]);
        long pages = -1;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = -1;
            std::fclose(statm);
        }
        if (pages <= 0) _exit(2);
        const rlim_t start = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        const rlimit limit{start + (static_cast<rlim_t>(megabytes) << 20), start + (static_cast<rlim_t>(megabytes) << 20)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        std::string text;
        try {
            text = work();
        } catch (const std::bad_alloc&) {
            text = "out of memory";
        }
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = write(fds[1], text.data() + at, text.size() - at);
            if (n <= 0) _exit(4);
            at += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed with status " + std::to_string(status);
    return text;
}
#endif

// stb_image reserves what a chunk's length claims before reading it, and grows its inflate buffer
// as long as the stream produces: every layout below once reached it, or could have. Each must
// give its outcome while the whole decode reserves less than 100 MB, whatever the claims.
TEST(LoadImage, DamagedChunkLayoutsAreRefusedInBoundedMemory) {
    // A 7 x 1 grey-and-alpha image: 15 bytes of scanline, stored in 26 bytes of zlib.
    PngBytes raw = {0};
    for (int i = 0; i < 14; ++i) raw.push_back(static_cast<std::uint8_t>(17 * i));
    const PngBytes header = Header(7, 1, 8, 4, 0);
    const PngBytes zlib = StoredZlib(raw);
    const PngBytes part1(zlib.begin(), zlib.begin() + 5), part2(zlib.begin() + 5, zlib.begin() + 20),
        part3(zlib.begin() + 20, zlib.end());
    const PngBytes open = Chunks({{"IHDR", header}, {"IDAT", zlib}});  // no IEND yet
    const PngBytes end = Chunks({{"IEND", {}}});
    const PngBytes iend(end.begin() + 8, end.end());
    const PngBytes huge_idat = ChunkHeader("IDAT", 0x7400001Au);  // 1.9 GB, the cut_idat.png claim
    const PngBytes rgb_1x1 = Header(1, 1, 8, 2, 0);
    const PngBytes palette_1x1 = Header(1, 1, 8, 3, 0);

    struct Case {
        const char* what;
        PngBytes png;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"the intact image", Join({open, iend}), "ok 7x1"},
        {"IDAT length and type as the last 8 bytes", Join({open, huge_idat}), "chunk longer than the file"},
        {"... and 1 byte of it", Join({open, huge_idat, {0}}), "chunk longer than the file"},
        {"... 2 bytes (cut_idat.png)", Join({open, huge_idat, {0, 0}}), "chunk longer than the file"},
        {"... 3 bytes", Join({open, huge_idat, {0, 0, 0}}), "chunk longer than the file"},
        {"the cut IDAT the only one", Join({Chunks({{"IHDR", header}}), huge_idat, {0, 0}}),
         "chunk longer than the file"},
        {"three IDATs, then a cut one",
         Join({Chunks({{"IHDR", header}, {"IDAT", part1}, {"IDAT", part2}, {"IDAT", part3}}), huge_idat}),
         "chunk longer than the file"},
        {"three IDATs and IEND",
         Join({Chunks({{"IHDR", header}, {"IDAT", part1}, {"IDAT", part2}, {"IDAT", part3}}), iend}), "ok 7x1"},
        {"an IDAT claiming 2 GiB after IEND", Join({open, iend, ChunkHeader("IDAT", 0x7FFFFFF0u), {0x78, 1}}),
         "ok 7x1"},
        {"a chunk running past the end, IEND inside it", Join({open, ChunkHeader("tEXt", 40), iend}),
         "chunk longer than the file"},
        {"an IDAT cut in its body", Join({Chunks({{"IHDR", header}}), ChunkHeader("IDAT", 26), part1}),
         "chunk longer than the file"},
        {"no IEND", open, "no end chunk"},
        {"IEND cut in its type", Join({open, PngBytes(iend.begin(), iend.begin() + 6)}), "no end chunk"},
        {"IEND without its CRC", Join({open, PngBytes(iend.begin(), iend.begin() + 8)}), "ok 7x1"},
        {"PLTE before the header", Chunks({{"PLTE", {1, 2, 3}}, {"IHDR", header}, {"IDAT", zlib}, {"IEND", {}}}),
         "first chunk is not a header"},
        {"PLTE after the data of an RGB image",
         Chunks({{"IHDR", rgb_1x1}, {"IDAT", StoredZlib({0, 1, 2, 3})}, {"PLTE", {1, 2, 3}}, {"IEND", {}}}),
         "ok 1x1"},
        {"PLTE after the data of a palette image",
         Chunks({{"IHDR", palette_1x1}, {"IDAT", StoredZlib({0, 0})}, {"PLTE", {1, 2, 3}}, {"IEND", {}}}),
         "no PLTE"},
        {"a 4096 x 4096 16-bit RGBA header over 26 bytes of data",
         Chunks({{"IHDR", Header(4096, 4096, 16, 6, 0)}, {"IDAT", zlib}, {"IEND", {}}}),
         "image data shorter than the image"},
        {"a second row missing", Chunks({{"IHDR", Header(7, 2, 8, 4, 0)}, {"IDAT", zlib}, {"IEND", {}}}),
         "image data shorter than the image"},
        {"70 kB of padding after the image data of 7 x 1 pixels",
         Chunks({{"IHDR", header}, {"IDAT", zlib}, {"IDAT", PngBytes(70000, 0)}, {"IEND", {}}}),
         "image data longer than the image needs"},
        {"Apple's CgBI chunk after the header",
         Chunks({{"IHDR", header}, {"CgBI", {0x50, 0, 0x20, 2}}, {"IDAT", zlib}, {"IEND", {}}}),
         "Apple PNG not supported"},
    };
    for (const Case& c : cases) EXPECT_EQ(Outcome(c.png), c.outcome) << c.what;

#ifndef KESTREL_LIMITS_ADDRESS_SPACE
    GTEST_SKIP() << "no address-space limit under the sanitizers";
#else
    // All of them again in a child whose address space may grow by 100 MB at most, with two
    // controls: a 200 MB reservation must fail there, and a 1024 x 1023 RGBA image (4 MB of
    // pixels from a 26 kB stream) must still decode.
    const std::size_t runs = 16259;  // 258-byte copies: 1023 rows of 4097 bytes and a little more
    const PngBytes big = Png(Header(1024, 1023, 8, 6, 0), {ZlibBomb(runs)});
    std::string expected = "reserve 200 MB: refused\nok 1024x1023\n";
    for (const Case& c : cases) expected += c.outcome + "\n";
    const std::string got = RunWithAddressSpaceLimit(100, [&] {
        const auto outcome = [](const PngBytes& png) -> std::string {
            try {
                return Outcome(png);
            } catch (const std::bad_alloc&) {
                return "out of memory";
            }
        };
        void* block = std::malloc(std::size_t{200} << 20);
        std::string text = block ? "reserve 200 MB: granted\n" : "reserve 200 MB: refused\n";
        std::free(block);
        text += outcome(big) + "\n";
        for (const Case& c : cases) text += outcome(c.png) + "\n";
        return text;
    });
    EXPECT_EQ(got, expected);
#endif
}

TEST(LoadImage, CutOrFlippedPngsNeverCrashTheDecoder) {
    const std::string png = ReadFileBytes(kFixtures + "rgba_3x2.png");
    ASSERT_FALSE(png.empty());
    // Every prefix, then deterministic single-bit flips of every byte. The decoder needs the
    // closing IEND chunk's length and type, not its CRC: shorter prefixes fail with a reason,
    // longer ones decode.
    const std::size_t iend_start = png.size() - 12;
    for (std::size_t length = 0; length < png.size(); ++length) {
        Image image;
        std::string reason;
        const bool ok = DecodeImageRgba8(reinterpret_cast<const std::uint8_t*>(png.data()), length, image, reason);
        EXPECT_EQ(ok, length >= iend_start + 8) << length;
        if (!ok) {
            EXPECT_FALSE(reason.empty()) << length;
        }
        EXPECT_EQ(image.rgba.size(), ok ? std::size_t{24} : std::size_t{0}) << length;
    }
    for (std::size_t at = 0; at < png.size(); ++at) {
        for (int bit = 0; bit < 8; bit += 3) {
            std::string bytes = png;
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
            Image image;
            std::string reason;
            const bool ok = DecodeImageRgba8(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), image,
                                             reason);
            if (ok) {
                EXPECT_EQ(image.rgba.size(), static_cast<std::size_t>(image.width) * image.height * 4);
            } else {
                EXPECT_TRUE(image.rgba.empty());
            }
        }
    }
}

}  // namespace
