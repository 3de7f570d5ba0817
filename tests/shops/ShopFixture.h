// The realistic param repository, indexed by a published directory, for the shop tests.
#pragma once

#include <memory>

#include "fixtures/ParamRepository.h"
#include "params/ParamTableDirectory.h"
#include "settings/Settings.h"

namespace brassvane::testing {

class PublishedRepository {
  public:
    PublishedRepository()
        : repository(ParamRepository::Realistic()),
          directory(std::make_unique<ParamTableDirectory>(repository->ParamListVariable())) {
        repository->Bind();
        directory->BuildIndex();
        previous_ = publishedDirectory;
        publishedDirectory = directory.get();
    }
    ~PublishedRepository() {
        publishedDirectory = previous_;
        settings = Settings{};
    }
    PublishedRepository(const PublishedRepository&) = delete;
    PublishedRepository& operator=(const PublishedRepository&) = delete;

    std::unique_ptr<ParamRepository> repository;
    std::unique_ptr<ParamTableDirectory> directory;

  private:
    ParamTableDirectory* previous_ = nullptr;
};

}  // namespace brassvane::testing
