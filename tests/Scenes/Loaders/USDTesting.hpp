#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

/* What the USD reader tests share. */

namespace Ovl::Tests::USDTesting
{
	/** @brief A copy of bytes with a little-endian value written over them at an offset (the offset must fit). */
	template< typename value_t >
	[[nodiscard]]
	std::string
	patchedCopy (const std::string & bytes, size_t offset, value_t value)
	{
		auto copy = bytes;
		std::memcpy(copy.data() + offset, &value, sizeof(value));

		return copy;
	}

	/** @brief One archive three.js's exporter wrote and what three.js says of its scene, in its own Y-up axes. */
	struct ThreeArchive
	{
		std::string name;
		size_t triangles{0};
		std::array< double, 3 > minimum{};
		std::array< double, 3 > maximum{};
	};

	/** @brief The lines "file <name> <triangles> <min x y z> <max x y z>" that three-usdz.mjs printed into a file. */
	[[nodiscard]]
	inline
	std::vector< ThreeArchive >
	readThreeFigures (const std::filesystem::path & figures)
	{
		std::ifstream lines{figures};
		std::string line;
		std::vector< ThreeArchive > archives;

		while ( std::getline(lines, line) )
		{
			std::istringstream fields{line};
			std::string kind;
			auto & archive = archives.emplace_back();
			fields >> kind >> archive.name >> archive.triangles >> archive.minimum[0] >> archive.minimum[1] >> archive.minimum[2] >> archive.maximum[0] >> archive.maximum[1] >> archive.maximum[2];
		}

		return archives;
	}
}
