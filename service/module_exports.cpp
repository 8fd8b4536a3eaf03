/*
 * Maps the file read-only, walks its section headers to the dynamic symbol tables and compares the
 * names found there. Mapping turns offsets read from the file into pointers, giving null for a
 * range that leaves the file, and unmaps when the search returns.
 */
#include "module_exports.h"

#include <cstdint>
#include <cstring>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace {

class Mapping {
public:
    explicit Mapping(int fd)
    {
        struct stat st {};
        // A file shorter than an ELF header stays unmapped, as after any failure here: m_data is
        // null and at() then answers null.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < qint64(sizeof(ElfW(Ehdr))))
            return;
        void* at = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (at == MAP_FAILED)
            return;
        m_data = static_cast<const unsigned char*>(at);
        m_size = size_t(st.st_size);
    }
    ~Mapping()
    {
        if (m_data)
            ::munmap(const_cast<unsigned char*>(m_data), m_size);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    // `count` objects of T at `offset`, or null when they do not lie inside the file.
    template <typename T>
    const T* at(std::uint64_t offset, std::uint64_t count = 1) const
    {
        // Dividing first keeps count * sizeof(T) from wrapping and the subtraction from going
        // below zero. With 100 bytes and a 24-byte T, a count of 5 is refused and a count of 4
        // allows offsets 0 to 4.
        if (!m_data || count > m_size / sizeof(T) || offset > m_size - count * sizeof(T))
            return nullptr;
        return reinterpret_cast<const T*>(m_data + offset);
    }
    std::size_t size() const { return m_size; }

private:
    const unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace

bool exportsFunction(int fd, const char* symbol)
{
    const Mapping file(fd);
    const auto* header = file.at<ElfW(Ehdr)>(0);
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != (__ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32) ||
        header->e_type != ET_DYN || header->e_shentsize != sizeof(ElfW(Shdr)))
        return false;
    const auto* sections = file.at<ElfW(Shdr)>(header->e_shoff, header->e_shnum);
    if (!sections)
        return false;
    const std::size_t wanted = std::strlen(symbol);
    for (unsigned i = 0; i < header->e_shnum; ++i) {
        const ElfW(Shdr)& table = sections[i];
        // sh_link is the index of the table's string section, so it is bounded before it indexes
        // sections.
        if (table.sh_type != SHT_DYNSYM || table.sh_entsize != sizeof(ElfW(Sym)) || table.sh_link >= header->e_shnum)
            continue;
        const ElfW(Shdr)& names = sections[table.sh_link];
        const auto* symbols = file.at<ElfW(Sym)>(table.sh_offset, table.sh_size / sizeof(ElfW(Sym)));
        const auto* text = file.at<char>(names.sh_offset, names.sh_size);
        if (!symbols || !text)
            return false;
        for (std::uint64_t s = 0; s < table.sh_size / sizeof(ElfW(Sym)); ++s) {
            const ElfW(Sym)& sym = symbols[s];
            // An undefined entry is an import, not an export. The name needs wanted + 1 bytes
            // left: "init" at 10 fails in a 14-byte table and fits in 15.
            if (sym.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(sym.st_info) != STT_FUNC ||
                (ELF64_ST_BIND(sym.st_info) != STB_GLOBAL && ELF64_ST_BIND(sym.st_info) != STB_WEAK) ||
                sym.st_name >= names.sh_size || names.sh_size - sym.st_name <= wanted)
                continue;
            // Comparing the terminator too keeps "init" from matching "init_all".
            if (std::memcmp(text + sym.st_name, symbol, wanted + 1) == 0)
                return true;
        }
    }
    return false;
}
