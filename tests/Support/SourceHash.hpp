#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <string>

namespace Ovl::Tests
{
	/** @brief A bake fingerprint's content hash worked out on its own: FNV-1a over the file's bytes read as signed chars, 16 hex digits. */
	inline
	std::string
	referenceSourceHash (const std::filesystem::path & path)
	{
		std::ifstream stream{path, std::ios::binary};
		const std::string bytes{std::istreambuf_iterator< char >{stream}, std::istreambuf_iterator< char >{}};
		uint64_t hash = 14695981039346656037ULL;

		for ( const char byte : bytes )
		{
			hash = (hash ^ static_cast< uint64_t >(static_cast< int64_t >(static_cast< signed char >(byte)))) * 1099511628211ULL;
		}

		std::ostringstream text;
		text << std::hex << std::setw(16) << std::setfill('0') << hash;

		return text.str();
	}
}
