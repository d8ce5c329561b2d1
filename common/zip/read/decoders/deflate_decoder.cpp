// Deflated entry data, inflated by zlib.
#include <zip/read/decoders/deflate_decoder.h>

#include <new>

#include <zlib.h>

#include <zip/io/zlib_stream.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// Keeps no counts of its own: giveInput and giveOutput set zlib's pointers and counters, inflate
// advances them, and inputLeft and outputLeft read what remains.
class DeflateDecoder final : public StreamDecoder {
public:
    bool ready() const override { return inflater_.ready(); }
    void giveInput(const unsigned char* data, std::size_t size) override
    {
        stream().next_in = const_cast<unsigned char*>(data);
        // A piece must fit zlib's uInt, which is narrower than size_t on 64-bit systems.
        stream().avail_in = static_cast<uInt>(size);
    }
    std::size_t inputLeft() const override { return inflater_.get()->avail_in; }
    void giveOutput(unsigned char* data, std::size_t size) override
    {
        stream().next_out = data;
        stream().avail_out = static_cast<uInt>(size);
    }
    std::size_t outputLeft() const override { return inflater_.get()->avail_out; }
    DecodeStatus decode() override
    {
        switch (inflate(&stream(), Z_NO_FLUSH)) {
            case Z_OK:
                return DecodeStatus::kMore;
            case Z_STREAM_END:
                return DecodeStatus::kEnd;
            // Not fatal to zlib: inflate lacked input or output room, and decode() can go on once
            // given more.
            case Z_BUF_ERROR:
                return DecodeStatus::kShort;
            case Z_MEM_ERROR:
                return DecodeStatus::kNoMemory;
            // Z_DATA_ERROR lands here, and so does the Z_STREAM_ERROR of a stream never set up, so
            // ready() must be checked first.
            default:
                return DecodeStatus::kDamaged;
        }
    }

private:
    z_stream& stream() { return *inflater_.get(); }

    // mutable: zlib's owner hands out its stream only for changing.
    mutable InflateStream inflater_{-MAX_WBITS};
};

}  // namespace

std::unique_ptr<StreamDecoder> makeDeflateDecoder()
{
    return std::unique_ptr<StreamDecoder>(new (std::nothrow) DeflateDecoder);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
