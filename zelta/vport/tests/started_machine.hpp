// A test that starts the library on a machine of its own and stops it (and removes the machine)
// when it ends.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "test_machine.hpp"
#include "zelta.h"

class StartedMachine : public ::testing::Test {
protected:
    void Start(nlohmann::json spec)
    {
        machine_ = std::make_unique<vntest::TestMachine>(std::move(spec));
        ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
        started_ = true;
    }
    void TearDown() override
    {
        if (started_)
            ZELTA_Uninitialize();
        started_ = false;
        machine_.reset();
    }

    std::unique_ptr<vntest::TestMachine> machine_;
    bool started_ = false;
};
