#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/PixelFactory/Pixmap.hpp"
#include "ManagerConsoleTesting.hpp"
#include "Scenes/ConsoleReports.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/TextureImages.hpp"
#include "Support/ScratchDirectory.hpp"

/* The scene manager's background, sky, diagnostic, textured-shape and dump commands without the GPU: every refusal
 * typed at the console, the report texts from statistics of known values, and the dump files of one second. */

using namespace Ovl;
using Base::Severity;
using Tests::SceneExchange;
using Statistics = Scenes::Scene::RenderListStatistics;

namespace
{
	class SceneManagerDiagnosticsTest : public Tests::SceneManagerConsoleFixture
	{
		protected:

			/** @brief Runs each line and checks its one output; an empty message stands for the frame's argument refusal (one error). */
			void
			expectSession (const std::vector< SceneExchange > & exchanges)
			{
				for ( const auto & exchange : exchanges )
				{
					const auto reply = this->run(exchange.line);

					if ( exchange.message.empty() )
					{
						EXPECT_FALSE(reply.success) << exchange.line;
						EXPECT_EQ(reply.severities, std::vector< Severity >{Severity::Error}) << exchange.line;

						continue;
					}

					Tests::expectExchange(exchange, reply.success, reply.messages, reply.severities);
				}
			}
	};
}

/* Without an active scene every command refuses, and the checks that need no scene come first. */
TEST_F(SceneManagerDiagnosticsTest, WithoutAnActiveSceneEveryCommandRefuses)
{
	const std::vector< SceneExchange > exchanges{
		{"setBackground(default)", false, Severity::Error, "No active scene !"},
		{"setBackground(default, true)", false, Severity::Error, "No active scene !"},
		{"getDynamicSky()", true, Severity::Warning, "The active scene has no dynamic sky !"},
		{"setDynamicSkyGrading(1, 1, 1, 1)", false, Severity::Error, "The active scene has no dynamic sky !"},
		{"setDynamicSkyGroundAlbedo(0.3, 0.3, 0.3)", false, Severity::Error, "The active scene has no dynamic sky !"},
		{"setDynamicSkySaturation(1)", false, Severity::Error, "The active scene has no dynamic sky !"},
		{"setDynamicSkyStar(true, 0.6)", false, Severity::Error, "The active scene has no dynamic sky !"},
		{"toggleCompass()", false, Severity::Error, "No active scene !"},
		{"getRenderStatistics()", false, Severity::Error, "No active scene !"},
		{"getStateSyncStatistics(true)", false, Severity::Error, "No active scene !"},
		{"writeImposterAtlases()", false, Severity::Error, "No active scene !"},
		{"addTexturedShape(sphere, default, Ball, 0, 0, 0, 0)", false, Severity::Error, "addTexturedShape(): size must be greater than 0."},
		{"addTexturedShape(sphere, default, Ball, 0, 0, 0, -1)", false, Severity::Error, "addTexturedShape(): size must be greater than 0."},
		{"addTexturedShape(sphere, default, Ball, 0, 0, 0)", false, Severity::Error, "No active scene !"},
		{"dumpRenderTarget(Mirror)", false, Severity::Error, "No render-to-texture target matching 'Mirror' in the active scene."},
	};

	this->expectSession(exchanges);
}

/* An active scene without a sky, a skybox store or a render target: the refusals of unknown names and empty sets. */
TEST_F(SceneManagerDiagnosticsTest, OnASceneWithoutSkyOrTargetsTheCommandsAnswerWhatIsMissing)
{
	ASSERT_NE(this->activeScene("Main", true), nullptr);

	const std::vector< SceneExchange > exchanges{
		{"setBackground(NoSuchSky)", false, Severity::Error, "SkyBox resource 'NoSuchSky' not found !"},
		{"getDynamicSky()", true, Severity::Warning, "The active scene has no dynamic sky !"},
		{"setDynamicSkyStar(false, 2)", false, Severity::Error, "The active scene has no dynamic sky !"},
		{"setDynamicSkyGroundAlbedo(2, 0, 0)", false, Severity::Error, "The active scene has no dynamic sky !"},
		{"setDynamicSkyStar(maybe, 0.5)", false, Severity::Error, ""},
		{"writeImposterAtlases()", true, Severity::Warning, "The active scene baked no imposter."},
		{"getStateSyncStatistics()", true, Severity::Info, "Logic-to-render state synchronisation\n  Frames measured: 0\n"},
		{"getStateSyncStatistics(true)", true, Severity::Info, "Logic-to-render state synchronisation (window reset)\n  Frames measured: 0\n"},
		{"addTexturedShape(sphere, NoSuchImage, Ball, 0, 0, 0)", false, Severity::Error, "Image 'NoSuchImage' not found !"},
		/* Without a worker pool the material the command makes fails: the default material standing in is no success. */
		{"addTexturedShape(sphere, default, Ball, 0, 0, 0)", false, Severity::Error, "Failed to build a material from image 'default' !"},
		{"dumpRenderTarget(Mirror)", false, Severity::Error, "No render-to-texture target matching 'Mirror' in the active scene."},
		{"dumpRenderTarget()", false, Severity::Error, ""},
	};

	this->expectSession(exchanges);

	/* Nothing of a refused shape reached the scene. */
	EXPECT_EQ(m_manager.activeScene()->findStaticEntity("Ball"), nullptr);
}

/* The render-statistics report: levels 0 to 3 always, a higher level only when it holds a batch, the totals of the
 * written lines, and the pass note only for a counted shadow record. */
TEST(SceneConsoleReportsTest, RenderStatisticsWriteTheLevelsInUseAndTheirTotals)
{
	Statistics levelZero;
	levelZero.batchCount[0] = 3;
	levelZero.instanceCount[0] = 5;
	levelZero.triangleCount[0] = 60;

	Statistics shadows;
	shadows.passCount = 4;
	shadows.batchCount[1] = 2;
	shadows.instanceCount[1] = 2;
	shadows.triangleCount[1] = 24;
	shadows.batchCount[5] = 1;
	shadows.instanceCount[5] = 7;
	shadows.triangleCount[5] = 14;

	struct Case
	{
		const char * name;
		Statistics view;
		Statistics shadows;
		std::string expected;
	};

	const std::vector< Case > cases{
		{"empty lists", {}, {},
			"View lists (last frame)\n"
			"  LOD 0: 0 batches, 0 instances, 0 triangles\n  LOD 1: 0 batches, 0 instances, 0 triangles\n"
			"  LOD 2: 0 batches, 0 instances, 0 triangles\n  LOD 3: 0 batches, 0 instances, 0 triangles\n"
			"  total: 0 batches, 0 instances, 0 triangles\n"
			"Shadow lists (last frame)\n"
			"  LOD 0: 0 batches, 0 instances, 0 triangles\n  LOD 1: 0 batches, 0 instances, 0 triangles\n"
			"  LOD 2: 0 batches, 0 instances, 0 triangles\n  LOD 3: 0 batches, 0 instances, 0 triangles\n"
			"  total: 0 batches, 0 instances, 0 triangles\n"},
		{"level 0 in view, four cascades with a level 5", levelZero, shadows,
			"View lists (last frame)\n"
			"  LOD 0: 3 batches, 5 instances, 60 triangles\n  LOD 1: 0 batches, 0 instances, 0 triangles\n"
			"  LOD 2: 0 batches, 0 instances, 0 triangles\n  LOD 3: 0 batches, 0 instances, 0 triangles\n"
			"  total: 3 batches, 5 instances, 60 triangles\n"
			"Shadow lists (last frame) (4 pass(es), one per cascade on a cascaded map)\n"
			"  LOD 0: 0 batches, 0 instances, 0 triangles\n  LOD 1: 2 batches, 2 instances, 24 triangles\n"
			"  LOD 2: 0 batches, 0 instances, 0 triangles\n  LOD 3: 0 batches, 0 instances, 0 triangles\n"
			"  LOD 5: 1 batches, 7 instances, 14 triangles\n"
			"  total: 3 batches, 9 instances, 38 triangles\n"},
	};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(Scenes::renderStatisticsText(testCase.view, testCase.shadows), testCase.expected) << testCase.name;
	}
}

/* The synchronisation report: the ratio lines only once a frame was measured, the ratios as the stream writes doubles. */
TEST(SceneConsoleReportsTest, StateSyncStatisticsGiveTheRatiosOfTheMeasuredFrames)
{
	Scenes::Scene::StateSyncStatistics none;

	Scenes::Scene::StateSyncStatistics measured;
	measured.framesMeasured = 3;
	measured.latchedStateOverwritten = 1;
	measured.publicationsInsideFrames = 2;
	measured.maxPublicationsInsideFrame = 2;
	measured.latchToEndTotalMs = 4.5;
	measured.latchToEndMaxMs = 2.25;

	EXPECT_EQ(Scenes::stateSyncStatisticsText(none, false), "Logic-to-render state synchronisation\n  Frames measured: 0\n");
	EXPECT_EQ(Scenes::stateSyncStatisticsText(measured, true),
		"Logic-to-render state synchronisation (window reset)\n"
		"  Frames measured: 3\n"
		"  Frames whose latched state was overwritten: 1 (33.3333 %)\n"
		"  Logic publications inside a frame: mean 0.666667, max 2\n"
		"  Latch-to-end: mean 1.5 ms, max 2.25 ms\n");
}

/* Dumps of one second never replace each other, nor a file already there: each takes the next free suffix, and the
 * PNG holds the pixmap's colour (ImageMagick reads it back). */
TEST(SceneConsoleReportsTest, DumpsOfOneSecondTakeTheNextFreeSuffixAndKeepTheirPixels)
{
	OVALIS_REQUIRE_TOOL("convert");

	const Tests::ScratchDirectory scratch;
	const Base::PixelFactory::Pixmap< uint8_t > red{4, 2, Base::PixelFactory::ChannelMode::RGBA, {1.0F, 0.0F, 0.0F, 1.0F}};
	const Base::PixelFactory::Pixmap< uint8_t > blue{4, 2, Base::PixelFactory::ChannelMode::RGBA, {0.0F, 0.0F, 1.0F, 1.0F}};
	constexpr int64_t Second{1700000000};

	const auto first = Scenes::writeRenderTargetDump(red, scratch.path(), Second);
	const auto second = Scenes::writeRenderTargetDump(blue, scratch.path(), Second);
	EXPECT_EQ(first, scratch.path() / "rt-dump-1700000000.png");
	EXPECT_EQ(second, scratch.path() / "rt-dump-1700000000-1.png");

	/* A file of the next name already exists (written by something else): it is passed over, untouched. */
	{
		std::ofstream{scratch.path() / "rt-dump-1700000000-2.png"} << "not ours";
	}

	EXPECT_EQ(Scenes::writeRenderTargetDump(red, scratch.path(), Second), scratch.path() / "rt-dump-1700000000-3.png");
	EXPECT_EQ(std::filesystem::file_size(scratch.path() / "rt-dump-1700000000-2.png"), 8U);
	/* Another second starts again without a suffix. */
	EXPECT_EQ(Scenes::writeRenderTargetDump(red, scratch.path(), Second + 1), scratch.path() / "rt-dump-1700000001.png");
	/* A directory that does not exist: no file, an empty path. */
	EXPECT_TRUE(Scenes::writeRenderTargetDump(red, scratch.path() / "missing", Second).empty());

	/* ImageMagick decodes each file to the pixmap written. */
	for ( const auto & [png, pixmap] : {std::pair{first, &red}, std::pair{second, &blue}} )
	{
		EXPECT_EQ(Tests::TextureImages::render({png.string()}, 4, 2, scratch.path()).data(), pixmap->data()) << png;
	}
}
