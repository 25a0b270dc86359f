#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "Base/PixelFactory/Pixmap.hpp"
#include "Scene.hpp"

/* The texts and files of the scene manager's diagnostic console commands, apart from the scene they read. */

namespace Ovl::Scenes
{
	/** @brief The answer of getRenderStatistics(): the view lists' block, then the shadow lists' block. Any thread. */
	[[nodiscard]]
	std::string renderStatisticsText (const Scene::RenderListStatistics & view, const Scene::RenderListStatistics & shadows);

	/** @brief The answer of getStateSyncStatistics() for the values read (those before a reset). Any thread. */
	[[nodiscard]]
	std::string stateSyncStatisticsText (const Scene::StateSyncStatistics & statistics, bool reset);

	/**
	 * @brief Writes a render-target dump as "rt-dump-<seconds>.png" in the directory, or with the first free suffix "-1",
	 * "-2"… when that second already has a dump, never replacing a file. Any thread.
	 * @return The path written; empty when the write fails or a thousand dumps of that second exist.
	 */
	[[nodiscard]]
	std::filesystem::path writeRenderTargetDump (const Base::PixelFactory::Pixmap< uint8_t > & pixmap, const std::filesystem::path & directory, int64_t seconds);
}
