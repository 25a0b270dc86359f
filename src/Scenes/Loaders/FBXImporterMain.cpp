/* OvalisFBXImporter: runs assimp's reader on one FBX file, in a process of its own, and writes the answer of
 * Scenes/Loaders/FBXImportWire on its standard output. The library starts it (Scenes/Loaders/FBXParser) so that a
 * fault, a hang or a runaway allocation inside assimp ends this process, never the host.
 *   OvalisFBXImporter FILE FLAGS PARTS MAX_FILE_SIZE MEMORY_LIMIT
 * FLAGS: assimp's post-processing steps; PARTS: Wire::Parts; MAX_FILE_SIZE: a larger file is refused; MEMORY_LIMIT: the
 * address space this process may use, in bytes (0: none; never applied in a sanitizer build, whose shadow memory alone
 * reserves terabytes of it). Exit codes: Wire::Exit*. Nothing is written on the standard error but what assimp and the
 * C library write. The process ends with _exit(): what assimp leaks on its error paths goes with it. */

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Scenes/Loaders/FBXImportWire.hpp"

namespace
{
	using namespace Ovl::Scenes::Loaders::FBX;

	/** @brief A decimal number of the whole argument, or nothing. */
	bool
	parse (std::string_view text, uint64_t & value)
	{
		const auto * end = text.data() + text.size();
		const auto [last, error] = std::from_chars(text.data(), end, value);

		return error == std::errc{} && last == end;
	}

	/** @brief Every byte of the answer on the standard output. */
	bool
	writeAll (const std::string & answer)
	{
		size_t written = 0;

		while ( written < answer.size() )
		{
			const auto result = ::write(STDOUT_FILENO, answer.data() + written, answer.size() - written);

			if ( result < 0 && errno == EINTR )
			{
				continue;
			}

			if ( result <= 0 )
			{
				return false;
			}

			written += static_cast< size_t >(result);
		}

		return true;
	}

	void
	limitMemory (uint64_t bytes)
	{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
		if ( bytes > 0 )
		{
			const rlimit limit{bytes, bytes};
			::setrlimit(RLIMIT_AS, &limit);
		}
#else
		static_cast< void >(bytes);
#endif
	}

	/** @brief The file's bytes when it is at most maxSize bytes long. */
	std::shared_ptr< const std::vector< std::byte > >
	readFile (const std::string & path, uint64_t maxSize)
	{
		std::ifstream stream{path, std::ios::binary | std::ios::ate};

		if ( !stream )
		{
			return nullptr;
		}

		const auto size = static_cast< uint64_t >(stream.tellg());

		if ( size > maxSize )
		{
			return nullptr;
		}

		auto bytes = std::make_shared< std::vector< std::byte > >(size);
		stream.seekg(0);

		if ( !stream.read(reinterpret_cast< char * >(bytes->data()), static_cast< std::streamsize >(size)) )
		{
			return nullptr;
		}

		return bytes;
	}
}

int
main (int argc, char ** argv)
{
	uint64_t flags = 0;
	uint64_t parts = 0;
	uint64_t maxFileSize = 0;
	uint64_t memoryLimit = 0;

	if ( argc != 6 || !parse(argv[2], flags) || !parse(argv[3], parts) || !parse(argv[4], maxFileSize) || !parse(argv[5], memoryLimit) || flags > UINT32_MAX || parts > Wire::Everything )
	{
		static constexpr std::string_view Usage{"usage: OvalisFBXImporter FILE FLAGS PARTS MAX_FILE_SIZE MEMORY_LIMIT\n"};
		static_cast< void >(::write(STDERR_FILENO, Usage.data(), Usage.size()));

		return Wire::ExitUsage;
	}

	/* Step: the limit first, so that everything after it is bounded; any failed allocation ends the process (assimp's
	 * code past a caught std::bad_alloc is not trusted to leave a sound scene). */
	limitMemory(memoryLimit);
	std::set_new_handler([] { ::_exit(Wire::ExitOutOfMemory); });

	/* Step: the file, the import and the answer. */
	const std::string path{argv[1]};
	auto bytes = readFile(path, maxFileSize);

	if ( bytes == nullptr )
	{
		::_exit(Wire::ExitUnreadable);
	}

	Assimp::Importer importer;
	const auto * scene = Wire::importBytes(importer, path, std::move(bytes), static_cast< unsigned >(flags));
	const auto answer = scene != nullptr && scene->mRootNode != nullptr ? Wire::encodeScene(*scene, static_cast< uint32_t >(parts)) : Wire::encodeFailure(importer.GetErrorString());

	::_exit(writeAll(answer) ? Wire::ExitAnswered : Wire::ExitWriteFailed);
}
