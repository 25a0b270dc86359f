#include "ShaderManager.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <span>

#include "AbstractShader.hpp"
#include "Base/IO.hpp"
#include "Base/NonCryptographicHash.hpp"
#include "GLSLCompiler.hpp"
#include "Tracer.hpp"

/* The on-disk binary cache ("<name>_<hash>.bin") and the source dumps ("<name>_<hash>.<extension>"). */

namespace Ovl::Tessaline
{
	namespace
	{
		constexpr auto TemporarySuffix{".tmp"};
		/* A write takes milliseconds: a temporary file this old was left by a write that will never finish. Younger
		 * ones may belong to another process sharing the cache, about to rename them. */
		constexpr std::chrono::minutes AbandonedWriteAge{10};

		/** @brief Whether a temporary file of a cache write was abandoned (older than AbandonedWriteAge); false when it cannot tell. */
		[[nodiscard]]
		bool
		isAbandonedWrite (const std::filesystem::path & path) noexcept
		{
			std::error_code error;
			const auto written = std::filesystem::last_write_time(path, error);

			return !error && std::filesystem::file_time_type::clock::now() - written > AbandonedWriteAge;
		}

		/** @brief Little-endian writes and reads of the header fields (the machine's order on the platforms built for). */
		template< typename value_t >
		void
		put (std::vector< uint8_t > & bytes, value_t value)
		{
			const auto offset = bytes.size();
			bytes.resize(offset + sizeof(value_t));
			std::memcpy(bytes.data() + offset, &value, sizeof(value_t));
		}

		template< typename value_t >
		value_t
		get (const std::vector< uint8_t > & bytes, size_t offset) noexcept
		{
			value_t value;
			std::memcpy(&value, bytes.data() + offset, sizeof(value_t));

			return value;
		}

		bool
		hasExtension (const std::filesystem::path & path, std::string_view extension)
		{
			return Base::IO::getFileExtension(path) == extension;
		}
	}

	std::string
	ShaderManager::fileStem (const std::string & shaderName)
	{
		constexpr size_t MaximumLength{96};

		std::string stem;

		for ( const char character : shaderName )
		{
			if ( stem.size() == MaximumLength )
			{
				break;
			}

			const bool kept = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9') || character == '-';
			stem += kept ? character : '-';
		}

		return stem.empty() ? std::string{"Shader"} : stem;
	}

	ShaderManager::BinaryCacheKey
	ShaderManager::binaryCacheKey (const AbstractShader & shader)
	{
		return {shader.name(), shader.hash(), shader.type()};
	}

	ShaderManager::BinaryCacheKey
	ShaderManager::binaryCacheKey (const std::string & name, ShaderType type, const std::string & sourceCode)
	{
		const auto kind = static_cast< uint32_t >(type);
		const auto text = Base::fnv1a64(sourceCode.data(), sourceCode.size());
		const std::array< uint64_t, 2 > fields{kind, text};

		return {name, Base::fnv1a64(fields.data(), sizeof(fields)), type};
	}

	std::filesystem::path
	ShaderManager::generateShaderBinaryCacheFilepath (const BinaryCacheKey & key) const
	{
		if ( m_binaryCacheDirectory.empty() )
		{
			return {};
		}

		return m_binaryCacheDirectory / (fileStem(key.name) + '_' + std::to_string(key.hash) + ".bin");
	}

	std::filesystem::path
	ShaderManager::generateShaderDumpFilepath (const AbstractShader & shader, const char * subDirectory) const
	{
		if ( m_dumpDirectory.empty() )
		{
			return {};
		}

		auto directory = m_dumpDirectory;

		if ( subDirectory != nullptr && *subDirectory != '\0' )
		{
			const auto candidate = m_dumpDirectory / fileStem(subDirectory);

			if ( Base::IO::createDirectory(candidate) )
			{
				directory = candidate;
			}
			else
			{
				TraceWarning{ClassId} << "Unable to create the generator sub-directory '" << candidate.string() << "' ! Dumping at the dump root instead.";
			}
		}

		const auto * extension = getShaderFileExtension(shader.type());

		return directory / (fileStem(shader.name()) + '_' + std::to_string(shader.hash()) + '.' + (extension == nullptr ? "glsl" : extension));
	}

	uint64_t
	ShaderManager::extractHashFromFilepath (const std::filesystem::path & filepath) noexcept
	{
		const auto name = filepath.filename().string();
		const auto underscore = name.find('_');

		/* Exactly one underscore, not at the end. */
		if ( underscore == std::string::npos || underscore != name.rfind('_') || underscore + 1 == name.size() )
		{
			return 0;
		}

		/* The first dot after it is the last dot of the name. */
		const auto dot = name.find('.', underscore);

		if ( dot == std::string::npos || dot != name.rfind('.') )
		{
			return 0;
		}

		const std::string_view digits{name.data() + underscore + 1, dot - underscore - 1};

		if ( digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos )
		{
			return 0;
		}

		uint64_t hash = 0;
		const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), hash);

		return error == std::errc{} && end == digits.data() + digits.size() ? hash : 0;
	}

	void
	ShaderManager::readBinaryCache ()
	{
		if ( m_binaryCacheDirectory.empty() )
		{
			return;
		}

		for ( const auto & entry : Base::IO::directoryEntries(m_binaryCacheDirectory) )
		{
			/* A write interrupted before its rename leaves its temporary file: once old enough, nobody will finish it. */
			if ( const auto name = entry.filename().string(); name.ends_with(std::string{".bin"} + TemporarySuffix) || name.find(".bin.writing-") != std::string::npos )
			{
				if ( isAbandonedWrite(entry) )
				{
					static_cast< void >(Base::IO::eraseFile(entry));
				}

				continue;
			}

			if ( !hasExtension(entry, "bin") )
			{
				continue;
			}

			const auto hash = extractHashFromFilepath(entry);

			if ( hash == 0 )
			{
				TraceError{ClassId} << "The hash from shader binary file '" << entry.string() << "' is invalid !";

				continue;
			}

			const std::scoped_lock lock{m_mutex};
			m_binaryCacheIndex.emplace(hash, entry);
		}
	}

	void
	ShaderManager::clearCache ()
	{
		const auto eraseMatching = [] (const std::filesystem::path & directory, std::initializer_list< std::string_view > extensions) {
			if ( directory.empty() )
			{
				return;
			}

			for ( const auto & entry : Base::IO::directoryEntries(directory) )
			{
				const auto extension = Base::IO::getFileExtension(entry);

				if ( std::ranges::find(extensions, std::string_view{extension}) == extensions.end() )
				{
					continue;
				}

				if ( !Base::IO::eraseFile(entry) )
				{
					TraceError{ClassId} << "Unable to erase '" << entry.string() << "' !";
				}
			}
		};

		eraseMatching(m_dumpDirectory, {"vert", "tesc", "tese", "geom", "frag", "comp", "task", "mesh"});
		eraseMatching(m_binaryCacheDirectory, {"bin", "tmp"});

		const std::scoped_lock lock{m_mutex};
		m_binaryCacheIndex.clear();
	}

	bool
	ShaderManager::checkBinaryFromCache (const BinaryCacheKey & key, std::vector< uint32_t > & binary)
	{
		if ( !m_binaryCacheEnabled || m_compiler == nullptr )
		{
			return false;
		}

		std::filesystem::path path;

		{
			const std::scoped_lock lock{m_mutex};
			const auto found = m_binaryCacheIndex.find(key.hash);

			if ( found == m_binaryCacheIndex.end() )
			{
				return false;
			}

			path = found->second;
		}

		/* A file that must not be used is erased and forgotten: the stage is compiled again. */
		const auto discard = [this, &path, &key] {
			static_cast< void >(Base::IO::eraseFile(path));

			const std::scoped_lock lock{m_mutex};
			m_binaryCacheIndex.erase(key.hash);

			return false;
		};

		/* Read beneath the cache directory, bounded and without waiting: a link in the file's place cannot lead the
		 * read out of it, and a FIFO or a huge (sparse) file there is refused before any wait or allocation. */
		std::vector< std::byte > stored;

		if ( !Base::IO::confinedGetContents(m_binaryCacheDirectory, path.filename(), stored, MaxBinaryCacheFileBytes, true) )
		{
			TraceWarning{ClassId} << "Unable to read the shader binary code from file '" << path.string() << "' ! Discarding it.";

			return discard();
		}

		std::vector< uint8_t > bytes(stored.size());
		std::memcpy(bytes.data(), stored.data(), stored.size());

		if ( bytes.size() <= CacheHeaderSize )
		{
			TraceWarning{ClassId} << "The shader binary file '" << path.string() << "' is truncated ! Discarding it.";

			return discard();
		}

		const auto spirvSize = get< uint64_t >(bytes, 16);
		const auto payload = bytes.size() - CacheHeaderSize;

		if ( get< uint32_t >(bytes, 0) != CacheMagic ||
			get< uint32_t >(bytes, 4) != CacheFormatVersion ||
			get< uint64_t >(bytes, 8) != key.hash ||
			get< uint32_t >(bytes, 40) != static_cast< uint32_t >(key.type) ||
			spirvSize != payload ||
			bytes.size() % sizeof(uint32_t) != 0 ||
			payload <= 3 ||
			get< uint64_t >(bytes, 32) != m_compiler->toolchainIdentity() ||
			Base::fnv1a64(bytes.data() + CacheHeaderSize, payload) != get< uint64_t >(bytes, 24) )
		{
			return discard();
		}

		binary.resize(payload / sizeof(uint32_t));
		std::memcpy(binary.data(), bytes.data() + CacheHeaderSize, payload);

		/* A matching checksum only says the file is the one written: whatever wrote it, the words must still form a
		 * module that a driver can be given. */
		if ( std::string failure; !m_compiler->validate(binary, failure) )
		{
			TraceWarning{ClassId} << "The cached binary of shader '" << key.name << "' is not valid SPIR-V (" << failure << ") ! Discarding it.";

			binary.clear();

			return discard();
		}

		return true;
	}

	bool
	ShaderManager::cacheShaderBinary (const BinaryCacheKey & key, const std::vector< uint32_t > & binary)
	{
		if ( !m_binaryCacheEnabled || m_compiler == nullptr )
		{
			return true;
		}

		const auto path = this->generateShaderBinaryCacheFilepath(key);

		if ( path.empty() )
		{
			TraceError{ClassId} << "Unable to get a proper binary cache path for shader '" << key.name << "' !";

			return false;
		}

		const auto spirvBytes = binary.size() * sizeof(uint32_t);

		std::vector< uint8_t > bytes;
		bytes.reserve(CacheHeaderSize + spirvBytes);
		put< uint32_t >(bytes, CacheMagic);
		put< uint32_t >(bytes, CacheFormatVersion);
		put< uint64_t >(bytes, key.hash);
		put< uint64_t >(bytes, spirvBytes);
		put< uint64_t >(bytes, Base::fnv1a64(binary.data(), spirvBytes));
		put< uint64_t >(bytes, m_compiler->toolchainIdentity());
		put< uint32_t >(bytes, static_cast< uint32_t >(key.type));
		put< uint32_t >(bytes, 0);
		bytes.resize(CacheHeaderSize + spirvBytes);
		std::memcpy(bytes.data() + CacheHeaderSize, binary.data(), spirvBytes);

		/* Written beneath the cache directory through a temporary file of its own, renamed over the file: a failure of
		 * either step leaves the previous file, and the helper has said which step failed. */
		if ( !Base::IO::confinedPutContentsAside(m_binaryCacheDirectory, path.filename(), std::as_bytes(std::span{bytes.data(), bytes.size()})) )
		{
			TraceError{ClassId} << "Unable to commit the shader binary cache file '" << path.string() << "' !";

			return false;
		}

		return true;
	}

	bool
	ShaderManager::dumpShaderSourceCode (const AbstractShader & shader, const char * subDirectory)
	{
		if ( !m_sourceDumpsEnabled )
		{
			return true;
		}

		const auto path = this->generateShaderDumpFilepath(shader, subDirectory);

		if ( path.empty() )
		{
			TraceError{ClassId} << "Unable to get a proper source dump path for shader '" << shader.name() << "' !";

			return false;
		}

		if ( !shader.writeSourceCode(path) )
		{
			TraceError{ClassId} << "Unable to write the source dump file '" << path.string() << "' for shader '" << shader.name() << "' !";

			return false;
		}

		return true;
	}
}
