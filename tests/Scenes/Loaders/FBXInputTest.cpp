#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <fstream>
#include <ios>
#include <limits>
#include <sstream>
#include <tuple>

#include "Base/IO.hpp"
#include "Scenes/Loaders/FBXTesting.hpp"

/* Damaged and hostile FBX input refused with its message, texture paths confined to the file's directory, and the
 * materials of assimp-testmodels' files as assimp exposes them. */

using namespace Ovl;
using namespace Ovl::Scenes::Loaders;
using Ovl::Tests::FBXTesting::samples;

namespace
{
	[[nodiscard]]
	std::vector< std::byte >
	contents (const std::filesystem::path & path)
	{
		std::vector< std::byte > bytes;
		EXPECT_TRUE(Base::IO::fileGetContents(path, bytes)) << path;

		return bytes;
	}

	void
	writeBytes (const std::filesystem::path & path, const std::vector< std::byte > & bytes, size_t count)
	{
		std::ofstream stream{path, std::ios::binary | std::ios::trunc};
		stream.write(reinterpret_cast< const char * >(bytes.data()), static_cast< std::streamsize >(count));
	}
}

/* A PNG renamed .fbx and every truncation of a binary FBX are refused with the parse error, never a crash. */
TEST(FBXInput, NotAnFBXAndEveryTruncationAreRefused)
{
	const Tests::ScratchDirectory scratch;
	const auto png = scratch.path() / "picture.fbx";
	ASSERT_EQ(Tests::runTool({"convert", "-size", "4x4", "xc:red", ("png:" + png.string())}), 0);

	{
		const Tests::TraceCapture capture;
		EXPECT_FALSE(FBX::readScene(png, {}).has_value());
		EXPECT_TRUE(capture.anyContains("Failed to parse '" + png.string() + "' :\n"));
	}

	const auto original = contents(samples() / "box.fbx");
	ASSERT_GT(original.size(), 1000U);

	/* The lengths are shared among threads, each with its own file (every importer is independent). Every length is read
	 * by assimp in this process (a process per length would take minutes); every 61st through the importer's process,
	 * which gives the same refusals. */
	constexpr size_t Workers{8};
	constexpr size_t ImporterStride{61};
	FBX::ReadOptions inProcess;
	inProcess.isolation = FBX::Isolation::InProcess;
	std::atomic< size_t > next{0};
	std::atomic< size_t > refused{0};
	const Tests::TraceCapture capture;
	std::vector< std::thread > workers;

	for ( size_t worker = 0; worker < Workers; ++worker )
	{
		workers.emplace_back([&, worker] {
			const auto truncated = scratch.path() / ("truncated-" + std::to_string(worker) + ".fbx");

			for ( auto length = next++; length < original.size(); length = next++ )
			{
				writeBytes(truncated, original, length);

				if ( !FBX::readScene(truncated, inProcess).has_value() )
				{
					++refused;
				}

				if ( length % ImporterStride == 0 && !FBX::readScene(truncated, {}).has_value() )
				{
					++refused;
				}
			}
		});
	}

	for ( auto & worker : workers )
	{
		worker.join();
	}

	/* assimp may read a file cut in its trailing footer; every other cut is one parse error naming the file. */
	size_t parseErrors = 0;

	for ( const auto & entry : capture.entries() )
	{
		parseErrors += entry.severity == Base::Severity::Error && entry.message.starts_with("Failed to parse '" + scratch.path().string() + "/truncated-") ? 1 : 0;
	}

	EXPECT_EQ(parseErrors, refused.load());
	EXPECT_GT(refused.load(), original.size() * 9 / 10);
}

/* A file above the cap is refused before assimp reads it; one at the cap is read. */
TEST(FBXInput, AFileAboveTheCapIsRefused)
{
	const auto path = samples() / "box.fbx";
	const auto size = std::filesystem::file_size(path);
	const Tests::TraceCapture capture;

	EXPECT_FALSE(FBX::readScene(path, {true, size - 1}).has_value());
	EXPECT_EQ(capture.count(Base::Severity::Error, FBX::TracerTag, "The FBX '" + path.string() + "' is " + std::to_string(size) + " bytes, above the cap of " + std::to_string(size - 1) + " bytes (Core/Import/FBXMaxFileSize), refused !"), 1U);
	EXPECT_TRUE(FBX::readScene(path, {true, size}).has_value());
	EXPECT_EQ(FBX::DefaultMaxFileSize, 268435456U);
}

/* One byte outside the base64 alphabet in an embedded texture's content makes assimp free twice: such a file is refused
 * before assimp sees it, naming the byte. The two mutations found first, then bytes across the contents of the three
 * samples that embed a texture, changed by fixed patterns: each is refused or read, and the process outlives them all. */
TEST(FBXInput, AnEmbeddedContentOutsideBase64IsRefusedBeforeAssimpReadsIt)
{
	const Tests::ScratchDirectory scratch;
	const auto orphan = samples() / "box_orphant_embedded_texture.fbx";
	const auto original = contents(orphan);
	ASSERT_EQ(original.size(), 36622U);
	ASSERT_FALSE(FBX::embeddedContentFault(original).has_value());

	struct Mutation
	{
		size_t offset;
		std::byte was;
		std::byte to;
	};

	for ( const auto & [offset, was, to] : {Mutation{28148, std::byte{0x76}, std::byte{0xF6}}, Mutation{29582, std::byte{0x53}, std::byte{0x13}}} )
	{
		auto damaged = original;
		ASSERT_EQ(damaged[offset], was);
		damaged[offset] = to;
		const auto path = scratch.path() / ("damaged-" + std::to_string(offset) + ".fbx");
		writeBytes(path, damaged, damaged.size());

		std::ostringstream expected;
		expected << "The FBX '" << path.string() << "' has an embedded content that is not base64 (a byte 0x" << std::uppercase << std::hex
			<< static_cast< unsigned >(to) << std::dec << " outside the base64 alphabet at offset " << offset << "), refused !";
		const Tests::TraceCapture capture;
		EXPECT_FALSE(FBX::readScene(path, {}).has_value()) << offset;
		EXPECT_EQ(capture.count(Base::Severity::Error, FBX::TracerTag, expected.str()), 1U) << offset;
	}

	/* A binary FBX holds raw contents: it is never checked as base64. */
	EXPECT_FALSE(FBX::embeddedContentFault(contents(samples() / "box.fbx")).has_value());

	const std::array seeds{orphan, samples() / "embedded_ascii" / "box_embedded_texture_fragmented.fbx", samples() / "embedded_ascii" / "box.FBX"};
	const std::array patterns{std::byte{0x80}, std::byte{0x40}, std::byte{0x20}, std::byte{0x01}};
	const Tests::TraceCapture quiet;
	size_t refused = 0;

	for ( size_t seed = 0; seed < seeds.size(); ++seed )
	{
		const auto bytes = contents(seeds[seed]);
		const auto path = scratch.path() / ("seed-" + std::to_string(seed) + ".fbx");
		constexpr size_t Samples{40};

		for ( size_t sample = 0; sample < Samples; ++sample )
		{
			auto damaged = bytes;
			const auto offset = (sample * 7919 + seed * 104729) % damaged.size();
			damaged[offset] ^= patterns[sample % patterns.size()];
			writeBytes(path, damaged, damaged.size());
			refused += FBX::readScene(path, {}).has_value() ? 0 : 1;
		}
	}

	EXPECT_GT(refused, 0U);
}

/* Texture paths: backslashes become slashes, relative ones stay beneath the file's directory, absolute ones are taken
 * by file name in that directory; a path leaving the directory resolves to nothing. */
TEST(FBXInput, TexturePathsAreConfinedToTheFilesDirectory)
{
	const std::filesystem::path directory{"/models/robot"};

	struct PathCase
	{
		const char * written;
		FBX::ImageSource source;
		const char * relative;
	};

	for ( const auto & testCase : {
		PathCase{"Textures\\metalness.png", FBX::ImageSource::File, "Textures/metalness.png"},
		PathCase{"./a/../b.png", FBX::ImageSource::File, "b.png"},
		PathCase{"\\\\server\\share\\c.png", FBX::ImageSource::File, "c.png"},
		PathCase{"C:\\Users\\me\\Desktop\\wood.jpg", FBX::ImageSource::File, "wood.jpg"},
		PathCase{"/etc/x.png", FBX::ImageSource::File, "x.png"},
		PathCase{"../../x.png", FBX::ImageSource::Unresolved, ""},
		PathCase{"Textures\\..\\..\\x.png", FBX::ImageSource::Unresolved, ""},
		PathCase{"", FBX::ImageSource::Unresolved, ""}
	} )
	{
		FBX::SourceScene scene;
		auto & texture = scene.textures.emplace_back();
		texture.name = "map";
		texture.filename = testCase.written;
		std::replace(texture.filename.begin(), texture.filename.end(), '\\', '/');
		const Tests::TraceCapture capture;
		const auto asset = FBX::analyse(scene, "FBX:/models/robot/", directory, {});
		ASSERT_EQ(asset.images.size(), 1U);
		const auto & image = asset.images[0];
		EXPECT_EQ(image.source, testCase.source) << testCase.written;
		EXPECT_EQ(image.imageKey, "FBX:/models/robot/Image/map-0");
		EXPECT_EQ(image.textureKey, "FBX:/models/robot/Texture/map-0");

		if ( testCase.source == FBX::ImageSource::File )
		{
			EXPECT_EQ(image.relativePath, std::filesystem::path{testCase.relative}) << testCase.written;
			EXPECT_EQ(image.filePath, directory / testCase.relative) << testCase.written;
		}
		else
		{
			EXPECT_EQ(capture.count(Base::Severity::Warning, FBX::TracerTag, "Texture 'FBX:/models/robot/Image/map-0' has no resolvable path, using default."), 1U) << testCase.written;
		}
	}
}

/* A real file naming ../../x.png and /etc/x.png (assimp's ASCII export edited): neither leaves the directory. */
TEST(FBXInput, HostileTexturePathsInAFileStayInItsDirectory)
{
	const Tests::ScratchDirectory scratch;
	const auto source = scratch.path() / "source.fbx";
	ASSERT_EQ(Tests::runTool({"assimp", "export", (samples() / "maxPbrMaterial_metalRough.fbx").string(), source.string(), "-ffbxa"}), 0);
	auto text = Tests::ScratchDirectory::read(source);

	for ( const auto & [name, replacement, expected] : std::vector< std::tuple< const char *, std::string, FBX::ImageSource > >{
		{"up.fbx", "../../x.png", FBX::ImageSource::Unresolved},
		{"absolute.fbx", "/etc/x.png", FBX::ImageSource::File}
	} )
	{
		auto edited = text;

		for ( size_t at = edited.find("Textures\\"); at != std::string::npos; at = edited.find("Textures\\", at) )
		{
			const auto end = edited.find('"', at);
			ASSERT_NE(end, std::string::npos);
			edited.replace(at, end - at, replacement);
			at += replacement.size();
		}

		const auto path = scratch.path() / name;
		scratch.write(name, edited);
		const auto result = Tests::FBXTesting::import(path);
		ASSERT_TRUE(result.scene.has_value()) << name;
		ASSERT_FALSE(result.asset.images.empty()) << name;

		for ( const auto & image : result.asset.images )
		{
			EXPECT_EQ(image.source, expected) << name;

			if ( image.source == FBX::ImageSource::File )
			{
				EXPECT_EQ(image.filePath, scratch.path() / "x.png") << name;
			}
		}
	}
}

/* The 3ds Max metal/roughness material is physically based with its own values and seven maps; the specular/gloss one
 * and a Phong one are not (specular left at 1, (1, 1, 1)). */
TEST(FBXInput, MaterialsFollowTheShadingModelAssimpExposes)
{
	{
		const auto result = Tests::FBXTesting::import(samples() / "maxPbrMaterial_metalRough.fbx");
		ASSERT_TRUE(result.scene.has_value());
		ASSERT_EQ(result.asset.materials.size(), 1U);
		const auto & material = result.asset.materials[0];
		EXPECT_TRUE(material.physicallyBased);
		EXPECT_EQ(material.name.rfind("/Material/PBR Material-0"), material.name.size() - std::string_view{"/Material/PBR Material-0"}.size());
		const auto & source = result.scene->materials[0];
		ASSERT_TRUE(source.roughness.has_value());
		ASSERT_TRUE(source.metalness.has_value());
		EXPECT_FLOAT_EQ(material.roughness, *source.roughness);
		EXPECT_FLOAT_EQ(material.metalness, *source.metalness);
		EXPECT_TRUE(material.baseColorTexture && material.baseColorTexture->srgb);
		EXPECT_TRUE(material.normalTexture && !material.normalTexture->srgb);
		EXPECT_TRUE(material.roughnessTexture.has_value());
		EXPECT_TRUE(material.metalnessTexture.has_value());
		EXPECT_TRUE(material.occlusionTexture.has_value());
		EXPECT_TRUE(material.emissiveTexture && material.emissiveTexture->srgb);
		EXPECT_TRUE(material.opacityTexture.has_value());
		EXPECT_EQ(result.asset.images.size(), 7U);
	}

	for ( const auto * file : {"phong_cube.fbx", "maxPbrMaterial_specGloss.fbx"} )
	{
		const auto result = Tests::FBXTesting::import(samples() / file);
		ASSERT_TRUE(result.scene.has_value()) << file;
		ASSERT_FALSE(result.asset.materials.empty()) << file;

		for ( const auto & material : result.asset.materials )
		{
			EXPECT_FALSE(material.physicallyBased) << file;
			EXPECT_EQ(material.specularFactor, 1.0F) << file;
			EXPECT_EQ(material.specularColor, (std::array< float, 3 >{1.0F, 1.0F, 1.0F})) << file;
		}
	}
}

/* The file's axes and unit are applied: close_to_identity_transforms.fbx (ASCII) with its settings rewritten has the
 * bounds python3 computes from assimp's dump with those settings, and every triangle still winds counter-clockwise
 * about its normals (a left-handed file is mirrored: its triangles are turned over). */
TEST(FBXInput, AxisAndUnitSettingsAreConverted)
{
	struct SettingsCase
	{
		const char * label;
		std::vector< std::pair< std::string, std::string > > properties;
	};

	const Tests::ScratchDirectory scratch;
	const auto original = Tests::ScratchDirectory::read(samples() / "close_to_identity_transforms.fbx");

	for ( const auto & testCase : std::vector< SettingsCase >{
		{"as written", {}},
		{"Z up, front -Y, metres", {{"UpAxis", "2"}, {"FrontAxis", "1"}, {"FrontAxisSign", "-1"}, {"UnitScaleFactor", "100"}}},
		{"X up, right -Z, front -Y", {{"UpAxis", "0"}, {"CoordAxis", "2"}, {"CoordAxisSign", "-1"}, {"FrontAxis", "1"}, {"FrontAxisSign", "-1"}}},
		{"left-handed, inches", {{"CoordAxisSign", "-1"}, {"UnitScaleFactor", "2.54"}}}
	} )
	{
		SCOPED_TRACE(testCase.label);
		auto text = original;

		for ( const auto & [name, value] : testCase.properties )
		{
			const auto at = text.find("P: \"" + name + "\"");
			ASSERT_NE(at, std::string::npos) << name;
			const auto end = text.find('\n', at);
			const auto comma = text.rfind(',', end);
			text.replace(comma + 1, end - comma - 1, value);
		}

		const auto path = scratch.path() / "converted.fbx";
		scratch.write("converted.fbx", text);
		const auto result = Tests::FBXTesting::import(path);
		ASSERT_TRUE(result.scene.has_value());
		const auto dump = Tests::FBXTesting::assimpDump(path, scratch);
		ASSERT_TRUE(dump.has_value());
		const auto expected = Tests::FBXTesting::runPython(scratch, std::string{Tests::FBXTesting::GlobalSettingsReader} + std::string{Tests::FBXTesting::DumpBounds}, {path.string(), dump->string()});
		ASSERT_TRUE(expected.has_value());
		std::istringstream values{*expected};
		std::array< double, 6 > bounds{};

		for ( auto & value : bounds )
		{
			values >> value;
		}

		const auto actual = Tests::FBXTesting::Bounds::of(result.asset);

		for ( size_t index = 0; index < 6; ++index )
		{
			EXPECT_NEAR(index < 3 ? actual.low[index] : actual.high[index - 3], bounds[index], 1e-4) << index;
		}

		/* Winding: the face normal of the corners in order points along the corners' normals. */
		size_t inward = 0;
		size_t triangles = 0;

		for ( const auto & mesh : result.asset.meshes )
		{
			ASSERT_NE(mesh.shape, nullptr);
			const auto & vertices = mesh.shape->vertices();

			for ( const auto & triangle : mesh.shape->triangles() )
			{
				const auto & a = vertices[triangle.vertexIndices[0]];
				const auto & b = vertices[triangle.vertexIndices[1]];
				const auto & c = vertices[triangle.vertexIndices[2]];
				const std::array< double, 3 > u{b.position[0] - a.position[0], b.position[1] - a.position[1], b.position[2] - a.position[2]};
				const std::array< double, 3 > v{c.position[0] - a.position[0], c.position[1] - a.position[1], c.position[2] - a.position[2]};
				const std::array< double, 3 > face{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
				const double along = face[0] * (a.normal[0] + b.normal[0] + c.normal[0]) + face[1] * (a.normal[1] + b.normal[1] + c.normal[1]) + face[2] * (a.normal[2] + b.normal[2] + c.normal[2]);
				inward += along < 0.0 ? 1 : 0;
				++triangles;
			}
		}

		EXPECT_GT(triangles, 0U);
		EXPECT_EQ(inward, 0U) << "of " << triangles << " triangles";
	}
}
