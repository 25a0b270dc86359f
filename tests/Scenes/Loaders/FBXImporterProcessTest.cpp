#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>

#include "Base/IO.hpp"
#include "Scenes/Loaders/FBXImportWire.hpp"
#include "Scenes/Loaders/FBXMutants.hpp"
#include "Scenes/Loaders/FBXTesting.hpp"

/* assimp's reader run in the importer's process: the same source scene as the import in process for every FBX file of
 * assimp-testmodels, the answer's reader against every truncation and oversized count, and damaged files that end the
 * importer (never the caller), each refused naming the file. */

using namespace Ovl;
using namespace Ovl::Scenes::Loaders;
using Ovl::Tests::FBXTesting::samples;
using Ovl::Tests::ScratchDirectory;
using Ovl::Tests::TraceCapture;

namespace
{
	/** @brief Every FBX file of assimp-testmodels, by its path below the folder. */
	std::vector< std::filesystem::path >
	sampleFiles ()
	{
		std::vector< std::filesystem::path > files;

		for ( const auto & entry : std::filesystem::recursive_directory_iterator{samples()} )
		{
			auto extension = entry.path().extension().string();
			std::transform(extension.begin(), extension.end(), extension.begin(), [] (unsigned char character) { return static_cast< char >(std::tolower(character)); });

			if ( entry.is_regular_file() && extension == ".fbx" )
			{
				files.push_back(entry.path());
			}
		}

		std::sort(files.begin(), files.end());

		return files;
	}

	/** @brief Every bit of a source scene as text (floats by their bits), so that two scenes compare line by line. */
	class Dump final
	{
		public:

			Dump &
			operator<< (float value)
			{
				m_out << std::hex << std::bit_cast< uint32_t >(value) << std::dec << ' ';

				return *this;
			}

			Dump &
			operator<< (double value)
			{
				m_out << std::hex << std::bit_cast< uint64_t >(value) << std::dec << ' ';

				return *this;
			}

			template< typename value_t >
			Dump &
			operator<< (const value_t & value) requires (std::is_integral_v< value_t > || std::is_convertible_v< value_t, std::string_view >)
			{
				m_out << value << ' ';

				return *this;
			}

			template< typename value_t >
			Dump &
			operator<< (const std::optional< value_t > & value)
			{
				if ( value )
				{
					return *this << *value;
				}

				m_out << "- ";

				return *this;
			}

			template< typename value_t, size_t size >
			Dump &
			operator<< (const std::array< value_t, size > & values)
			{
				for ( const auto & value : values )
				{
					*this << value;
				}

				return *this;
			}

			Dump & operator<< (const FBX::Vector3 & value) { return *this << value[0] << value[1] << value[2]; }

			Dump & operator<< (const FBX::Quaternion & value) { return *this << value.x() << value.y() << value.z() << value.w(); }

			Dump & line () { m_out << '\n'; return *this; }

			[[nodiscard]] std::string text () const { return m_out.str(); }

		private:

			std::ostringstream m_out;
	};

	std::string
	dump (const FBX::SourceScene & scene)
	{
		Dump out;

		for ( const auto & texture : scene.textures )
		{
			out << "texture" << texture.name << texture.filename << texture.isFile << (texture.content != nullptr ? texture.content->size() : 0U);

			if ( texture.content != nullptr )
			{
				out << std::hash< std::string_view >{}({reinterpret_cast< const char * >(texture.content->data()), texture.content->size()});
			}

			out.line();
		}

		for ( const auto & material : scene.materials )
		{
			out << "material" << material.name << material.baseColorTexture << material.roughnessTexture << material.metalnessTexture << material.normalTexture << material.occlusionTexture
				<< material.emissionTexture << material.opacityTexture << material.baseColor << material.roughness << material.metalness << material.emissionFactor << material.specularFactor
				<< material.opacity << material.emissionColor << material.specularColor << material.physicallyBased << material.doubleSided;
			out.line();
		}

		for ( const auto & mesh : scene.meshes )
		{
			out << "mesh" << mesh.name << mesh.skin << mesh.positions.size();
			out.line();

			for ( size_t corner = 0; corner < mesh.positions.size(); ++corner )
			{
				out << mesh.positions[corner];

				if ( corner < mesh.normals.size() )
				{
					out << mesh.normals[corner];
				}

				if ( corner < mesh.uvs.size() )
				{
					out << mesh.uvs[corner];
				}

				for ( const auto & influence : corner < mesh.influences.size() ? mesh.influences[corner] : std::vector< FBX::Influence >{} )
				{
					out << influence.cluster << influence.weight;
				}

				out.line();
			}

			out << "normals" << mesh.normals.size() << "uvs" << mesh.uvs.size() << "influences" << mesh.influences.size() << "corners";

			for ( const auto corner : mesh.faceCorners )
			{
				out << corner;
			}

			out.line() << "offsets";

			for ( const auto offset : mesh.faceOffsets )
			{
				out << offset;
			}

			out.line();

			for ( size_t part = 0; part < mesh.parts.size(); ++part )
			{
				out << "part" << (part < mesh.materials.size() ? mesh.materials[part] : std::nullopt) << mesh.parts[part].faces.size();

				for ( const auto face : mesh.parts[part].faces )
				{
					out << face;
				}

				out.line();
			}
		}

		for ( const auto & skin : scene.skins )
		{
			out << "skin" << skin.name;

			for ( const auto & cluster : skin.clusters )
			{
				out << cluster.boneNode;

				for ( size_t index = 0; index < 16; ++index )
				{
					out << cluster.geometryToBone.data()[index];
				}
			}

			out.line();
		}

		for ( const auto & stack : scene.stacks )
		{
			out << "stack" << stack.name << stack.begin << stack.end;
			out.line();

			for ( const auto & [node, curves] : stack.curves )
			{
				out << "curves" << node;

				for ( const auto & [time, value] : curves.translations )
				{
					out << time << value;
				}

				for ( const auto & [time, value] : curves.rotations )
				{
					out << time << value;
				}

				for ( const auto & [time, value] : curves.scales )
				{
					out << time << value;
				}

				out.line();
			}
		}

		for ( const auto & node : scene.nodes )
		{
			out << "node" << node.name << node.elementId << node.parent << node.mesh << node.local.translation << node.local.rotation << node.local.scale;
			out.line();
		}

		return out.text();
	}

	/** @brief The first line where two dumps differ, for the failure message. */
	std::string
	firstDifference (const std::string & left, const std::string & right)
	{
		std::istringstream leftLines{left};
		std::istringstream rightLines{right};
		std::string leftLine;
		std::string rightLine;

		for ( size_t number = 1; ; ++number )
		{
			const bool leftMore = static_cast< bool >(std::getline(leftLines, leftLine));
			const bool rightMore = static_cast< bool >(std::getline(rightLines, rightLine));

			if ( !leftMore && !rightMore )
			{
				return "none";
			}

			if ( leftMore != rightMore || leftLine != rightLine )
			{
				return "line " + std::to_string(number) + ":\n  in process: " + leftLine + "\n  importer:   " + rightLine;
			}
		}
	}

	FBX::ReadOptions
	options (FBX::Isolation isolation, bool full)
	{
		FBX::ReadOptions result;
		result.isolation = isolation;
		result.full = full;

		return result;
	}

	/** @brief The answer the importer gives for a sample file (assimp run here, as the importer runs it). */
	std::string
	answerOf (const std::filesystem::path & path, unsigned flags)
	{
		auto bytes = std::make_shared< std::vector< std::byte > >();
		EXPECT_TRUE(Base::IO::fileGetContents(path, *bytes));
		Assimp::Importer importer;
		const auto * scene = FBX::Wire::importBytes(importer, path.string(), bytes, flags);

		return scene != nullptr ? FBX::Wire::encodeScene(*scene, FBX::Wire::Everything) : std::string{};
	}

	bool
	decodes (std::string_view answer, std::string & reason)
	{
		FBX::Wire::Decoded decoded;

		return FBX::Wire::decode(std::as_bytes(std::span{answer.data(), answer.size()}), decoded, reason);
	}
}

/* Every FBX file of assimp-testmodels, whole and as structure only, gives the importer's process bit for bit the source
 * scene of the import in process (and the same refusal for the one assimp refuses); each embedded texture re-read
 * through the importer gives the bytes the scene holds. */
TEST(FBXImporterProcess, EverySampleGivesTheSameSceneAsTheImportInProcess)
{
	const auto files = sampleFiles();
	ASSERT_GE(files.size(), 19U) << "scripts/setup.sh installs assimp-testmodels in " << samples();

	for ( const auto & file : files )
	{
		for ( const bool full : {true, false} )
		{
			SCOPED_TRACE(file.string() + (full ? " (whole)" : " (structure)"));
			const auto inProcess = FBX::readScene(file, options(FBX::Isolation::InProcess, full));
			const auto importer = FBX::readScene(file, options(FBX::Isolation::Process, full));
			ASSERT_EQ(inProcess.has_value(), importer.has_value());

			if ( !inProcess )
			{
				continue;
			}

			const auto expected = dump(*inProcess);
			const auto got = dump(*importer);
			EXPECT_EQ(expected.size(), got.size());
			EXPECT_TRUE(expected == got) << firstDifference(expected, got);

			for ( uint32_t index = 0; full && index < importer->textures.size(); ++index )
			{
				std::vector< std::byte > content;
				const auto & texture = importer->textures[index];
				ASSERT_EQ(FBX::readEmbeddedContent(file, index, FBX::DefaultMaxFileSize, content), texture.content != nullptr && !texture.content->empty()) << "texture #" << index;

				if ( texture.content != nullptr )
				{
					EXPECT_TRUE(content == *texture.content) << "texture #" << index;
				}
			}
		}
	}
}

/* An answer read back and written again gives the same bytes, for every sample. */
TEST(FBXImporterProcess, EveryAnswerReadsBackToItself)
{
	for ( const auto & file : sampleFiles() )
	{
		SCOPED_TRACE(file.string());
		const auto answer = answerOf(file, aiProcess_Triangulate | aiProcess_GenSmoothNormals);

		if ( answer.empty() )
		{
			continue;
		}

		FBX::Wire::Decoded decoded;
		std::string reason;
		ASSERT_TRUE(FBX::Wire::decode(std::as_bytes(std::span{answer}), decoded, reason)) << reason;
		ASSERT_NE(decoded.scene, nullptr);
		EXPECT_TRUE(FBX::Wire::encodeScene(*decoded.scene, FBX::Wire::Everything) == answer);
	}
}

/* Every truncation of a real answer (a textured box: metadata, an embedded texture, materials, meshes, nodes) is
 * refused, and so are bytes after it. */
TEST(FBXImporterProcess, EveryTruncationOfAnAnswerIsRefused)
{
	const auto answer = answerOf(samples() / "box_orphant_embedded_texture.fbx", aiProcess_Triangulate);
	ASSERT_GT(answer.size(), 1000U);
	std::string reason;
	ASSERT_TRUE(decodes(answer, reason)) << reason;

	for ( size_t size = 0; size < answer.size(); ++size )
	{
		ASSERT_FALSE(decodes(std::string_view{answer}.substr(0, size), reason)) << "cut at " << size;
		ASSERT_FALSE(reason.empty());
	}

	EXPECT_FALSE(decodes(answer + "x", reason));
	EXPECT_EQ(reason, "1 bytes after the answer");
}

/* Counts and lengths past what the answer holds are refused before anything of their size is allocated (each would
 * ask for gigabytes), and so are names, faces and trees past the named limits and properties whose bytes do not have
 * the layout of their type. */
TEST(FBXImporterProcess, CountsAndLengthsPastTheAnswerAreRefusedBeforeAllocating)
{
	const auto u32 = [] (uint32_t value) { return std::string{reinterpret_cast< const char * >(&value), sizeof(value)}; };
	const auto matrix = std::string(64, '\0');
	/* Enough bytes after a count for the lists around it to be plausible. */
	const auto padding = std::string(64, '\0');
	const std::string scene = std::string{FBX::Wire::Magic} + '\0';
	const std::string failure = std::string{FBX::Wire::Magic} + '\1';
	/* An empty scene up to its meshes: no metadata, textures or materials. */
	const auto beforeMeshes = scene + u32(0) + u32(0) + u32(0);
	const auto meshHead = beforeMeshes + u32(1) + u32(1) + 'm' + u32(0);
	const auto rootHead = beforeMeshes + u32(0) + '\1';
	const auto property = [&] (uint32_t type, const std::string & data) {
		return scene + u32(0) + u32(0) + u32(1) + u32(1) + u32(1) + 'k' + u32(0) + u32(0) + u32(type) + u32(static_cast< uint32_t >(data.size())) + data + u32(0) + '\0' + u32(0);
	};
	std::string deep;

	for ( uint32_t level = 0; level <= FBX::Wire::MaxNodeDepth + 1; ++level )
	{
		deep += u32(0) + matrix + u32(0) + u32(1);
	}

	struct Case
	{
		const char * what;
		std::string answer;
		const char * reason;
	};

	const std::vector< Case > cases{
		{"another magic", std::string{"OVLFBX02"} + '\0', "not an answer of the importer"},
		{"an error text of 4 GiB", failure + u32(UINT32_MAX), "a error text of 4294967295 bytes, above 65536"},
		{"4 G metadata entries", scene + u32(UINT32_MAX), "a count of 4294967295 metadata entries for 0 bytes left"},
		{"a metadata entry of an unknown type", scene + u32(1) + u32(1) + 'k' + '\7', "a metadata entry of type 7"},
		{"4 G textures", scene + u32(0) + u32(UINT32_MAX) + std::string(64, '\0'), "a count of 4294967295 textures for 64 bytes left"},
		{"a texture of 4 GiB", scene + u32(0) + u32(1) + u32(UINT32_MAX) + padding, "a count of 4294967295 texture bytes for 64 bytes left"},
		{"a name of 1024 bytes", scene + u32(1) + u32(1024) + std::string(1024, 'k'), "a metadata key of 1024 bytes, above 1023"},
		{"4 G material properties", scene + u32(0) + u32(0) + u32(1) + u32(UINT32_MAX), "a count of 4294967295 material properties for 0 bytes left"},
		{"a string property without its zero", property(3, u32(1) + "ab"), "a property 'k' of type 3 and 6 bytes"},
		{"a string property longer than its bytes", property(3, u32(100) + "a" + '\0'), "a property 'k' of type 3 and 6 bytes"},
		{"a float property of 3 bytes", property(1, "abc"), "a property 'k' of type 1 and 3 bytes"},
		{"a property of an unknown type", property(9, "abcd"), "a property 'k' of type 9 and 4 bytes"},
		{"4 G vertices", meshHead + u32(UINT32_MAX) + padding, "a count of 4294967295 vertices for 64 bytes left"},
		{"4 G faces", meshHead + u32(0) + '\0' + '\0' + u32(0) + u32(UINT32_MAX) + padding, "a count of 4294967295 faces for 64 bytes left"},
		{"a face of 4 G indices", meshHead + u32(0) + '\0' + '\0' + u32(0) + u32(1) + u32(UINT32_MAX) + padding, "a count of 4294967295 face indices for 64 bytes left"},
		{"4 G bones", meshHead + u32(0) + '\0' + '\0' + u32(0) + u32(0) + u32(UINT32_MAX) + padding, "a count of 4294967295 bones for 64 bytes left"},
		{"4 G children", rootHead + u32(0) + matrix + u32(0) + u32(UINT32_MAX), "a count of 4294967295 children for 0 bytes left"},
		{"a tree deeper than the limit", rootHead + deep, "a node tree deeper than 2048 levels"},
		{"4 G animations", rootHead + u32(0) + matrix + u32(0) + u32(0) + u32(UINT32_MAX), "a count of 4294967295 animations for 0 bytes left"},
	};

	for ( const auto & [what, answer, expected] : cases )
	{
		std::string reason;
		EXPECT_FALSE(decodes(answer, reason)) << what;
		EXPECT_TRUE(reason.starts_with(expected)) << what << ": " << reason;
	}
}

/* The issue's reproducer (seven bytes ", a*b*c" after the embedded content of box_orphant_embedded_texture.fbx) makes
 * assimp free twice, and ", T" there makes it ask for more memory than the importer may use: the importer's process
 * ends, the caller refuses the file naming it and why, and reads the next file. */
TEST(FBXImporterProcess, AFileThatEndsTheImporterIsRefusedAndTheNextOneRead)
{
	struct Case
	{
		const char * name;
		const char * token;
		const char * reason;
	};

#if defined(__SANITIZE_ADDRESS__)
	/* A sanitizer build applies no memory limit: the sanitizer's allocator ends the importer on the request, and its
	 * report of the double free ends it with an exit code rather than a signal. */
	constexpr auto MemoryReason{"ended the importer ("};
	constexpr auto FaultReason{"ended the importer ("};
#else
	constexpr auto MemoryReason{"asked the importer for more memory than its limit of "};
	constexpr auto FaultReason{"ended the importer (signal 6 SIGABRT)"};
#endif
	const std::array< Case, 2 > cases{{
		{"box_orphant_embedded_texture-unquoted-token.fbx", ", a*b*c", FaultReason},
		{"box_orphant_embedded_texture-T.fbx", ", T", MemoryReason}
	}};
	const ScratchDirectory scratch;
	std::string original;
	ASSERT_TRUE(Base::IO::fileGetContents(samples() / "box_orphant_embedded_texture.fbx", original));
	const auto ranges = Tests::FBXMutants::contentRanges(original);
	ASSERT_EQ(ranges.size(), 1U);

	for ( const auto & [name, token, reason] : cases )
	{
		SCOPED_TRACE(name);
		auto bytes = original;
		bytes.insert(ranges.front().second, token);
		const auto path = scratch.write(name, bytes);
		ASSERT_FALSE(FBX::embeddedContentFault(std::as_bytes(std::span{bytes})).has_value()) << "the check before the import does not see this fault";
		const TraceCapture traces;

		EXPECT_FALSE(FBX::readScene(path, {}).has_value());
		std::vector< std::byte > content;
		EXPECT_FALSE(FBX::readEmbeddedContent(path, 0, FBX::DefaultMaxFileSize, content));
		EXPECT_EQ(traces.countStarting(Base::Severity::Error, FBX::TracerTag, "The FBX '" + path.string() + "' " + reason), 2U);

		const auto next = FBX::readScene(samples() / "box_orphant_embedded_texture.fbx", {});
		ASSERT_TRUE(next.has_value());
		EXPECT_EQ(next->textures.size(), 1U);
	}
}

/* An import past its time limit (1 ms: starting the process alone takes longer) is stopped, reaped and refused naming
 * the file and the limit. */
TEST(FBXImporterProcess, AnImportPastItsTimeLimitIsStoppedReapedAndRefused)
{
	const auto file = samples() / "huesitos.fbx";
	FBX::ReadOptions readOptions;
	readOptions.timeLimit = std::chrono::milliseconds{1};
	const TraceCapture traces;

	EXPECT_FALSE(FBX::readScene(file, readOptions).has_value());
	EXPECT_EQ(traces.count(Base::Severity::Error, FBX::TracerTag, "The FBX '" + file.string() + "' was not imported within the importer's time limit of 1 ms, refused !"), 1U);
	int status = 0;
	EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a child is left";
	EXPECT_EQ(errno, ECHILD);
	EXPECT_TRUE(FBX::readScene(file, {}).has_value());
}

/* 1,000 damaged copies of the three ASCII files that embed a texture (seeded: bytes changed inside and around the
 * content, tokens inserted after it, cuts), read through the importer four at a time: each is read or refused with an
 * error naming it, some end the importer, and the caller reads a good file afterwards. */
TEST(FBXImporterProcess, AThousandDamagedCopiesAreEachReadOrRefusedNamingTheFile)
{
	constexpr size_t MutantsPerSource{334};
	constexpr size_t Workers{4};
	const ScratchDirectory scratch;
	std::mt19937_64 random{Tests::FBXMutants::Seed};
	std::vector< std::pair< std::filesystem::path, std::string > > files;

	for ( const auto * source : Tests::FBXMutants::Sources )
	{
		std::string original;
		ASSERT_TRUE(Base::IO::fileGetContents(samples() / source, original)) << source;

		for ( auto & mutant : Tests::FBXMutants::mutate(original, MutantsPerSource, random) )
		{
			const auto path = scratch.path() / ("mutant-" + std::to_string(files.size()) + ".fbx");
			std::ofstream{path, std::ios::binary} << mutant.bytes;
			files.emplace_back(path, std::string{source} + ": " + mutant.description);
		}
	}

	ASSERT_GE(files.size(), 1000U);
	const TraceCapture traces;
	std::vector< char > read(files.size(), 0);
	std::atomic< size_t > next{0};
	std::vector< std::thread > workers;
	FBX::ReadOptions readOptions;
	/* Generous on a loaded machine: a mutant that makes assimp hang is stopped here. */
	readOptions.timeLimit = std::chrono::seconds{30};

	for ( size_t worker = 0; worker < Workers; ++worker )
	{
		workers.emplace_back([&] {
			for ( auto index = next++; index < files.size(); index = next++ )
			{
				read[index] = FBX::readScene(files[index].first, readOptions).has_value() ? 1 : 0;
			}
		});
	}

	for ( auto & worker : workers )
	{
		worker.join();
	}

	/* Each refusal names its file in an error. */
	const auto entries = traces.entries();
	std::map< std::string, size_t > kinds;
	size_t refused = 0;

	for ( size_t index = 0; index < files.size(); ++index )
	{
		if ( read[index] != 0 )
		{
			continue;
		}

		++refused;
		const auto name = "'" + files[index].first.string() + "'";
		const auto found = std::find_if(entries.begin(), entries.end(), [&name] (const auto & entry) { return entry.severity == Base::Severity::Error && entry.message.find(name) != std::string::npos; });
		ASSERT_NE(found, entries.end()) << files[index].second << " was refused without an error naming it";

		if ( found->message.find("ended the importer") != std::string::npos )
		{
			++kinds["ended the importer"];
		}
		else if ( found->message.find("not base64") != std::string::npos )
		{
			++kinds["refused before the import"];
		}
		else
		{
			++kinds["refused by assimp or the limits"];
		}
	}

	std::ostringstream summary;
	summary << files.size() - refused << " read, " << refused << " refused:";

	for ( const auto & [kind, count] : kinds )
	{
		summary << " " << count << " " << kind << ";";
	}

	std::cout << summary.str() << '\n';
	EXPECT_GT(kinds["ended the importer"], 0U) << summary.str();
	EXPECT_GT(files.size() - refused, 0U) << summary.str();

	const auto good = FBX::readScene(samples() / "embedded_ascii/box.FBX", {});
	ASSERT_TRUE(good.has_value());
	EXPECT_FALSE(good->meshes.empty());
}
