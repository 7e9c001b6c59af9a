// The test build's entry: the product's program plus the "e2e" plug-in.
#include "app/program.h"
#include "e2e_plugin.h"

int main(int argc, char** argv) {
    marlo::app::BridgeExtras extras;
    extras.plugins = [](marlo::runtime::Shell&, const std::shared_ptr<marlo::bridge::ParkedData>& parked) {
        return std::vector<std::shared_ptr<marlo::bridge::Plugin>>{marlo::e2e::makeE2ePlugin(parked)};
    };
    extras.grants = marlo::e2e::e2eGrants();
    return marlo::app::runProgram(argc, argv, std::move(extras));
}
