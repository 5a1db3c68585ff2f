// The two posix_spawn descriptions a start needs, released when they go out of scope.
#pragma once

#include <spawn.h>

namespace zozoza::plataforma {

struct AcoesInicio {
    posix_spawn_file_actions_t a;
    AcoesInicio() { posix_spawn_file_actions_init(&a); }
    ~AcoesInicio() { posix_spawn_file_actions_destroy(&a); }
    AcoesInicio(const AcoesInicio&) = delete;
    AcoesInicio& operator=(const AcoesInicio&) = delete;
};

struct AtributosInicio {
    posix_spawnattr_t a;
    AtributosInicio() { posix_spawnattr_init(&a); }
    ~AtributosInicio() { posix_spawnattr_destroy(&a); }
    AtributosInicio(const AtributosInicio&) = delete;
    AtributosInicio& operator=(const AtributosInicio&) = delete;
};

}  // namespace zozoza::plataforma
