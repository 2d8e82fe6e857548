#pragma once
// An engine on a fake media library, a scripted recording and a manual clock.
#include <memory>
#include <vector>

#include "playback/Lumivo.h"
#include "platform/Clock.h"
#include "support/FakeFrameSource.h"
#include "support/FakeMediaApi.h"
#include "support/FakeVideoWindow.h"

struct EngineHarness {
    lumivo::ManualClock clock{100000};
    testsupport::FakeMediaApi api;
    testsupport::FakeFrameSource src;
    testsupport::FakeVideoWindow window{720, 576};
    std::unique_ptr<CLumivo> engine;

    EngineHarness() {
        lumivo::SetClock(&clock);
        engine = std::make_unique<CLumivo>(&window, src.Source(), api);
    }
    ~EngineHarness() {
        engine.reset();
        lumivo::SetClock(nullptr);
    }

    // Frame numbers of the pictures drawn (draws without pixels left out).
    std::vector<int> Drawn() const {
        std::vector<int> out;
        for (const auto& d : api.Draws())
            if (!d.pixels.empty())
                out.push_back(testsupport::FakeFrameSource::FrameNumber(d.pixels));
        return out;
    }
    // Frame numbers handed to the decoder and accepted by it.
    std::vector<int> Decoded() const {
        std::vector<int> out;
        for (const auto& d : api.Decodes())
            if (!d.refused)
                out.push_back(testsupport::FakeFrameSource::FrameNumber(d.data));
        return out;
    }
    // Every accepted inter frame must come right after the frame decoded
    // before it: otherwise it was decoded against the wrong reference.
    // (step: frame numbers between two pictures, when other frames lie between).
    bool InterFramesFollowTheirReference(int step = 1) const {
        int prev = -100;
        for (const auto& d : api.Decodes()) {
            if (d.refused)
                continue;
            const int n = testsupport::FakeFrameSource::FrameNumber(d.data);
            if (d.frameType == 2 && n != prev + step)
                return false;
            prev = n;
        }
        return true;
    }
    // Runs render steps in the given state, moving the clock on by stepMs
    // before each, until count pictures were drawn or limit steps ran.
    void Run(int state, int steps, uint32_t stepMs = 1000) {
        engine->SetPlayState(state);
        for (int i = 0; i < steps; ++i) {
            clock.Advance(stepMs);
            if (engine->ReverseRender() == -1)
                engine->ForwardRender();
        }
    }
};
