"""The release packages the end-to-end tests check, built with throw-away keys from one copy of the sources
in one build folder (build/pacotes-teste): the Debian package (tools/empacotar.sh) and two releases A and B
(tools/publicar.sh). They differ only in the baked settings and the version, which the build generates into
one source file, so the second and third builds compile that file alone. tools/testar.sh builds them in its
build phase; a test run alone builds them when missing or out of date through the same functions, so each
command is written once here.

    python3 tools/pacotes_teste.py [--se-preciso]

builds them again (cmake and ninja do the incremental work), or with --se-preciso only when out of date, and
prints their folder.

The build is taken as current only while its mark holds the fingerprint of the sources it was built from
(every file of the tree outside build/ and .git): an edit after the build, or a build cut short, means
building again."""

import fcntl
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
from pathlib import Path

RAIZ = Path(os.environ.get("ZOZOZA_RAIZ") or Path(__file__).resolve().parents[1])
PASTA = RAIZ / "build" / "pacotes-teste"
# Where tools/empacotar.sh builds, for the package and both releases: one CMake build folder for the copy of
# the sources below, whose version changes from A to B between the builds.
CONSTRUCAO = PASTA / "construcao"

# The Debian package's baked addresses: a loopback address no other test binds.
HOST_PACOTE, PORTA_PACOTE = "127.33.44.55", 29471
ORIGEM_PACOTE = f"https://{HOST_PACOTE}:{PORTA_PACOTE}"
# Values the program's rules accept that a C++ raw string or a CMake file written without escaping would
# not carry: `"`, `\`, `)zz"`, `;`, `$`, `{`, `@…@`, `${…}`. They must reach the installed program as given.
EMAIL_PACOTE = "suporte+${ZOZOZA_PAINEL}{zz}$x@zozoza.invalid"
SONDA_2_PACOTE = ORIGEM_PACOTE + '/cdn-cgi/trace?q=)zz"\\;$a{b}@ZOZOZA_PAINEL@${ZOZOZA_PAINEL}'
# Given to an earlier build in the same folder only, never to the package's.
PAINEL_ANTERIOR = "https://painel-anterior.zozoza.invalid"
# Both releases' baked addresses, for the PDV web, its probes and the update host alike.
HOST_PUBLICACAO, PORTA_PUBLICACAO = "127.44.55.66", 29481
ORIGEM_PUBLICACAO = f"https://{HOST_PUBLICACAO}:{PORTA_PUBLICACAO}"
A, B = "0.1.1", "0.2.0"


def rodar(*comando, **opcoes):
    return subprocess.run([str(c) for c in comando], capture_output=True, text=True, **opcoes)


def fontes():
    """Every source file of the tree, relative to it: what a release is built from. Builds, Python's caches
    and the typings check's npm folder are not sources (the last is made again by each test command)."""
    achados = set()
    for pasta, subpastas, arquivos in os.walk(RAIZ):
        if Path(pasta) == RAIZ:
            subpastas[:] = [d for d in subpastas if d not in ("build", ".git", "obj-zozoza-pdv")]
        subpastas[:] = [d for d in subpastas if d not in ("__pycache__", "node_modules")]
        achados |= {(Path(pasta) / a).relative_to(RAIZ) for a in arquivos if a != ".git" and not a.endswith(".pyc")}
    return achados


def impressao_das_fontes():
    resumo = hashlib.sha256()
    for relativo in sorted(fontes()):
        resumo.update(str(relativo).encode() + b"\0" + (RAIZ / relativo).read_bytes() + b"\0")
    return resumo.hexdigest()


def gerar_chaves(pasta, *nomes):
    """Throw-away Minisign key pairs without a password, kept beside the build that carries them."""
    pasta.mkdir(parents=True, exist_ok=True, mode=0o700)
    for nome in nomes:
        if not (pasta / f"{nome}.key").exists():
            feito = rodar("minisign", "-G", "-W", "-f", "-p", pasta / f"{nome}.pub", "-s", pasta / f"{nome}.key")
            if feito.returncode != 0:
                raise RuntimeError(f"minisign -G falhou: {feito.stderr}")
    return pasta


def construir_pacote(pasta, fonte):
    """The Debian package, from `fonte` at A, copied out of the shared build folder into `pasta`/pacote."""
    chaves = gerar_chaves(pasta / "chaves", "teste")
    comando = [fonte / "tools" / "empacotar.sh", "--pasta", CONSTRUCAO,
               "--chave-publica", chaves / "teste.pub", "--origem-pdv", ORIGEM_PACOTE,
               "--email-suporte", EMAIL_PACOTE, "--host-atualizacao", f"{HOST_PACOTE}:{PORTA_PACOTE}",
               "--sonda-internet-1", ORIGEM_PACOTE + "/generate_204", "--sonda-internet-2", SONDA_2_PACOTE]
    # The build folder is reused: a setting given to an earlier run and left out of the next one must not
    # stay in the next package (test_pacote's test_configuracao_anterior_nao_fica checks the panel).
    for extra in (["--painel", PAINEL_ANTERIOR], []):
        feito = rodar(*comando, *extra, env=ambiente_de_construcao())
        if feito.returncode != 0:
            raise RuntimeError(f"tools/empacotar.sh falhou:\n{feito.stderr}")
    construido = Path(feito.stdout.strip().splitlines()[-1])
    destino = pasta / "pacote"
    shutil.rmtree(destino, ignore_errors=True)
    destino.mkdir()
    shutil.copy2(construido, destino)
    return {"deb": str(destino / construido.name), "chaves": str(chaves)}


def ambiente_de_construcao(**extra):
    """The caller's environment without the settings the scripts would take from it, building on every core
    this process may use (the builds run one at a time)."""
    ambiente = {k: v for k, v in os.environ.items() if not k.startswith("ZOZOZA_")}
    return {**ambiente, "ZOZOZA_JOBS": str(len(os.sched_getaffinity(0))), **extra}


def fonte_na_versao(destino, versao, anterior):
    """A copy of the sources at `versao`, as a developer prepares a release: the project version and a new
    changelog entry above `anterior`'s (at the sources' own version, a plain copy). Only files whose content
    changed are written, so a copy kept from an earlier run builds again incrementally."""
    mudancas = {} if versao == anterior else {
        "CMakeLists.txt": lambda t: t.replace(f"VERSION {anterior} ", f"VERSION {versao} "),
        "debian/changelog": lambda t: (f"zozoza-pdv ({versao}) bookworm; urgency=medium\n\n  * Versão de teste.\n\n"
                                       f" -- Zozoza <suporte@zozoza.com.br>  Mon, 21 Dec 2026 08:00:00 +0000\n\n" + t),
    }
    atuais = fontes()
    if destino.exists():
        # The copy's own build/ is kept: the release scripts compile the settings check there, once.
        for velho in [p for p in destino.rglob("*") if p.is_file() and p.relative_to(destino) not in atuais
                      and p.relative_to(destino).parts[0] != "build"]:
            velho.unlink()
    for relativo in atuais:
        dados = (RAIZ / relativo).read_bytes()
        if str(relativo) in mudancas:
            dados = mudancas[str(relativo)](dados.decode()).encode()
        alvo = destino / relativo
        if not alvo.exists() or alvo.read_bytes() != dados:
            alvo.parent.mkdir(parents=True, exist_ok=True)
            alvo.write_bytes(dados)
            shutil.copymode(RAIZ / relativo, alvo)
    return destino


def publicar(fonte, versao, pasta, chaves, construcao=CONSTRUCAO, chave_secreta="release", argumentos=(), **extra):
    """tools/publicar.sh of `fonte` at `versao`, started, with `argumentos` after the usual ones (a repeated
    option's last value counts); the caller waits for it."""
    comando = [fonte / "tools/publicar.sh", "--versao", versao, "--chave-secreta", chaves / f"{chave_secreta}.key",
               "--pasta", pasta, "--construcao", construcao, "--chave-publica", chaves / "release.pub",
               "--origem-pdv", ORIGEM_PUBLICACAO, "--painel", ORIGEM_PUBLICACAO,
               "--host-atualizacao", f"{HOST_PUBLICACAO}:{PORTA_PUBLICACAO}",
               "--sonda-internet-1", ORIGEM_PUBLICACAO + "/generate_204",
               "--sonda-internet-2", ORIGEM_PUBLICACAO + "/cdn-cgi/trace", *argumentos]
    return subprocess.Popen([str(c) for c in comando], env=ambiente_de_construcao(**extra),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)


def publicar_e_esperar(fonte, versao, pasta, chaves):
    processo = publicar(fonte, versao, pasta, chaves)
    try:
        saida, erros = processo.communicate()
    finally:
        if processo.poll() is None:
            os.killpg(processo.pid, signal.SIGKILL)  # the build, with everything it started
            processo.communicate()
    if processo.returncode != 0:
        raise RuntimeError(f"tools/publicar.sh {versao} falhou:\n{erros}")
    return saida


def construir_publicacao(pasta, fonte):
    """A from `fonte` at A, then B from the same copy moved to the next version (it stays there: the tests
    publish B from it again), each published into a folder emptied first (the command refuses a folder
    that already has its version)."""
    chaves = gerar_chaves(pasta / "chaves", "release", "outra")
    publicadas = {A: pasta / "publicada-a", B: pasta / "publicada-b"}
    for destino in publicadas.values():
        shutil.rmtree(destino, ignore_errors=True)
    publicar_e_esperar(fonte, A, publicadas[A], chaves)
    saida_b = publicar_e_esperar(fonte_na_versao(fonte, B, A), B, publicadas[B], chaves)
    return {"chaves": str(chaves), "fonte_b": str(fonte), "saida_b": saida_b,
            "publicadas": {v: str(p) for v, p in publicadas.items()}}


def construir(pasta):
    """The package, then A, then B, in that order: each build after the first finds everything compiled but
    the generated version and settings."""
    fonte = fonte_na_versao(pasta / "fonte", A, A)
    return {"pacote": construir_pacote(pasta, fonte), "publicacao": construir_publicacao(pasta, fonte)}


def preparar(nome, de_novo=False):
    """What the build made for `nome` ("pacote" or "publicacao"), building it first when `de_novo` or when
    it is missing or out of date. One build at a time; the mark is written only once the build has
    succeeded."""
    PASTA.mkdir(parents=True, exist_ok=True)
    marca = PASTA / "pronto.json"
    with open(PASTA / ".trava", "w") as trava:
        fcntl.flock(trava, fcntl.LOCK_EX)
        impressao = impressao_das_fontes()
        if not de_novo and marca.exists():
            feito = json.loads(marca.read_text())
            if feito.get("fontes") == impressao:
                return feito["resultado"][nome]
        marca.unlink(missing_ok=True)
        resultado = construir(PASTA)
        marca.write_text(json.dumps({"fontes": impressao, "resultado": resultado}))
        return resultado[nome]


def main(argumentos):
    if any(a != "--se-preciso" for a in argumentos):
        sys.exit("uso: pacotes_teste.py [--se-preciso]")
    preparar("pacote", de_novo="--se-preciso" not in argumentos)
    print(PASTA)


if __name__ == "__main__":
    main(sys.argv[1:])
