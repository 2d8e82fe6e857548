#pragma once
// The real media library behind the fake dialogs, for tests that show
// pictures on a real screen.

#include "media/Media.h"
#include "support/FakeMainWindowServices.h"

namespace testsupport {

class RealLibraryServices : public FakeMainWindowServices {
public:
    void MediaInitialize() override {
        FakeMainWindowServices::MediaInitialize();
        ::MediaInitialize();
    }
    void MediaUninitialize() override {
        FakeMainWindowServices::MediaUninitialize();
        ::MediaUninitialize();
    }
};

}  // namespace testsupport
