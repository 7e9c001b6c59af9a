// The web view seam's own small pieces.
#include "runtime/webview.h"

namespace marlo::runtime {
namespace {

// Serves a request body from memory: read() calls done before it returns, with the whole body or
// with no bytes when it is over the limit.
class BufferedBody final : public SchemeBody {
public:
    explicit BufferedBody(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    void read(std::size_t limit, Done done) override {
        if (bytes_.size() > limit) {
            bytes_ = {};
            done(Outcome::TooLarge, {});
            return;
        }
        // A body of exactly limit bytes still passes; moving avoids a copy.
        done(Outcome::Read, std::move(bytes_));
    }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::shared_ptr<SchemeBody> bodyOf(std::vector<std::uint8_t> bytes) {
    return std::make_shared<BufferedBody>(std::move(bytes));
}

}  // namespace marlo::runtime
