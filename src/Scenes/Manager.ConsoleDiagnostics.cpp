#include "Manager.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>

#include "ConsoleReports.hpp"
#include "FileSystem.hpp"
#include "Graphics/ImposterAtlas.hpp"
#include "Graphics/RenderTarget/ImposterBake.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Scene.hpp"
#include "Vulkan/Device.hpp"

/* How the active scene is drawn, for a developer or an AI client: the world compass, what the last frame's render
 * lists submitted, how the rendering thread's frames met the logic thread's publications, the baked imposters. */

namespace Ovl::Scenes
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		/**
		 * @brief writeImposterAtlases()'s text: each baked atlas's albedo written to the directory as its name with "/"
		 * made "-" and "-albedo.png" (a line with the path for each written, none for a failure), then the counts.
		 */
		[[nodiscard]]
		std::string
		writeImposterAtlasesText (const Graphics::RenderTarget::ImposterBake & bakeTarget, const std::filesystem::path & directory, Vulkan::TransferManager & transferManager)
		{
			std::ostringstream text;
			size_t written{0};

			for ( const auto & atlas : bakeTarget.bakedAtlases() )
			{
				auto fileName = atlas->name();
				std::ranges::replace(fileName, '/', '-');

				const auto path = directory / (fileName + "-albedo.png");

				if ( atlas->writeAlbedo(transferManager, path) )
				{
					text << path.string() << '\n';
					++written;
				}
			}

			text << written << " imposter atlas(es) written, " << bakeTarget.pendingJobs() << " bake(s) still queued.";

			return text.str();
		}

		/** @brief The levels of detail always written; the higher ones only when they hold a batch. */
		constexpr size_t AlwaysWrittenLevels{4};

		/** @brief One block of getRenderStatistics(): the title, a line per written level, the totals of those lines. */
		void
		writeRenderStatistics (std::ostringstream & text, const char * title, const Scene::RenderListStatistics & statistics)
		{
			text << title;

			if ( statistics.passCount != 0 )
			{
				text << " (" << statistics.passCount << " pass(es), one per cascade on a cascaded map)";
			}

			text << '\n';

			uint64_t batches{0};
			uint64_t instances{0};
			uint64_t triangles{0};

			for ( size_t level = 0; level < statistics.batchCount.size(); ++level )
			{
				if ( level >= AlwaysWrittenLevels && statistics.batchCount[level] == 0 )
				{
					continue;
				}

				text << "  LOD " << level << ": " << statistics.batchCount[level] << " batches, " << statistics.instanceCount[level] << " instances, " << statistics.triangleCount[level] << " triangles\n";
				batches += statistics.batchCount[level];
				instances += statistics.instanceCount[level];
				triangles += statistics.triangleCount[level];
			}

			text << "  total: " << batches << " batches, " << instances << " instances, " << triangles << " triangles\n";
		}
	}

	std::string
	stateSyncStatisticsText (const Scene::StateSyncStatistics & statistics, bool reset)
	{
		std::ostringstream text;
		text << "Logic-to-render state synchronisation" << (reset ? " (window reset)" : "") << '\n';
		text << "  Frames measured: " << statistics.framesMeasured << '\n';

		if ( const auto frames = static_cast< double >(statistics.framesMeasured); statistics.framesMeasured != 0 )
		{
			text << "  Frames whose latched state was overwritten: " << statistics.latchedStateOverwritten << " (" << static_cast< double >(statistics.latchedStateOverwritten) * 100.0 / frames << " %)\n";
			text << "  Logic publications inside a frame: mean " << static_cast< double >(statistics.publicationsInsideFrames) / frames << ", max " << statistics.maxPublicationsInsideFrame << '\n';
			text << "  Latch-to-end: mean " << statistics.latchToEndTotalMs / frames << " ms, max " << statistics.latchToEndMaxMs << " ms\n";
		}

		return text.str();
	}

	std::string
	renderStatisticsText (const Scene::RenderListStatistics & view, const Scene::RenderListStatistics & shadows)
	{
		std::ostringstream text;
		writeRenderStatistics(text, "View lists (last frame)", view);
		writeRenderStatistics(text, "Shadow lists (last frame)", shadows);

		return text.str();
	}

	void
	Manager::bindDiagnosticsCommands ()
	{
		/* The compass is made or dropped on the scene's root: the scene is ours meanwhile. */
		this->bindCommand("toggleCompass", "Toggles the world orientation compass (same as the F9 key). Bright spheres: R=X+, G=Y+, B=Z+; complementary: Cyan=X-, Magenta=Y-, Yellow=Z-.", CommandHint::None,
			[this] () {
				return this->onExclusiveActiveScene([this] (Scene & scene) {
					return scene.toggleCompassDisplay(m_resourceManager) ? CommandResult::success("World compass displayed.") : CommandResult::success("World compass hidden.");
				});
			});

		this->bindCommand("getRenderStatistics", "Returns what the last frame's render lists submit, per geometry LOD: batches, instances, triangles (view, then shadows).", CommandHint::ReadOnly,
			[this] () {
				return this->onActiveSceneSnapshot([] (const std::shared_ptr< Scene > & scene) {
					return CommandResult::info(renderStatisticsText(scene->viewRenderStatistics(), scene->shadowRenderStatistics()));
				});
			});

		this->bindCommand("getStateSyncStatistics", "Returns how often a rendered frame read a logic state the logic thread was rewriting (must be 0).", CommandHint::None,
			[this] (bool reset) {
				return this->onActiveSceneSnapshot([reset] (const std::shared_ptr< Scene > & scene) {
					return CommandResult::info(stateSyncStatisticsText(scene->stateSyncStatistics(reset), reset));
				});
			},
			Parameter{"reset", "Whether the measurement window is reset after reading.", false});

		this->bindCommand("writeImposterAtlases", "Writes the albedo (premultiplied, mip 0) of every imposter atlas the active scene baked to the captures directory.", CommandHint::None,
			[this] () {
				return this->onActiveSceneSnapshot([this] (const std::shared_ptr< Scene > & scene) {
					const auto bakeTarget = scene->existingImposterBakeTarget();

					if ( bakeTarget == nullptr )
					{
						return CommandResult::warning("The active scene baked no imposter.");
					}

					auto & renderer = scene->renderer();

					/* A bake listed is recorded, perhaps not yet executed: the frames in flight end first. */
					renderer.waitForFramesAndUploads();

					return CommandResult::info(writeImposterAtlasesText(*bakeTarget, m_primaryServices.fileSystem().userDataDirectory("captures"), renderer.transferManager()));
				});
			});
	}
}
