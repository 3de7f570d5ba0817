// The realistic param repository, indexed by a directory of its own, for the shop tests.
#pragma once

#include <memory>

#include "fixtures/ParamRepository.h"
#include "params/ParamTableDirectory.h"
#include "shops/ShopBuilders.h"

namespace brassvane::testing {

struct IndexedRepository {
    IndexedRepository()
        : repository(ParamRepository::Realistic()),
          directory(std::make_unique<ParamTableDirectory>(repository->ParamListVariable())) {
        directory->BuildIndex();
    }
    // What a builder is handed, with or without upgradeWithMe.
    OfferInputs Inputs(bool upgradeWithMe = false) const {
        return {directory.get(), upgradeWithMe};
    }

    std::unique_ptr<ParamRepository> repository;
    std::unique_ptr<ParamTableDirectory> directory;
};

}  // namespace brassvane::testing
