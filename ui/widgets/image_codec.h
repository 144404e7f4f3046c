#pragma once

// Portrait decoding for imported character cards, through Qt's image readers (Qt Gui, which
// the screens bring).

#include "cards/card_service.h"

namespace ql {

class QtImageCodec final : public ImageCodec {
public:
    std::optional<std::string> square_png(std::string_view image, int size) override;
};

}  // namespace ql
