#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Support/VirtualDisplay.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief The process environment of the GPU suites: the CPU Vulkan driver (lavapipe) through VK_DRIVER_FILES,
	 * synchronisation validation in the validation layer (VK_LAYER_ENABLES), a private XDG_RUNTIME_DIR when none is set, and a virtual X display (Xvfb, started as a child on a free display
	 * number) when DISPLAY is unset; all put back, and the display stopped, at the end of the program.
	 * @note Register it once per GPU suite binary (see registerGPUEnvironment()). Variables already set by the caller win.
	 */
	class GPUEnvironment final : public ::testing::Environment
	{
		public:

			/** @brief The lavapipe driver manifest. */
			static constexpr auto LavapipeManifest{"/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"};

			/** @brief The validation layer's list of enabled features, and the synchronisation checks put in it. */
			static constexpr auto LayerEnablesVariable{"VK_LAYER_ENABLES"};
			static constexpr auto SynchronisationValidation{"VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT"};

			/** @brief Where the Mesa drivers keep their shader cache (the engine points it at its cache directory when unset). */
			static constexpr auto DriverShaderCacheVariable{"MESA_SHADER_CACHE_DIR"};

			void SetUp () override;

			void TearDown () override;

			/** @brief The display this environment started, empty when it started none. */
			[[nodiscard]]
			const std::string & startedDisplay () const noexcept { return m_virtualDisplay.display(); }

		private:

			bool startVirtualDisplay ();

			VirtualDisplay m_virtualDisplay;
			std::filesystem::path m_runtimeDirectory;
			bool m_layerEnablesSet{false};
			bool m_driverShaderCacheSet{false};
	};

	/** @brief Adds the GPU environment to the test program (once); returns it. */
	GPUEnvironment & registerGPUEnvironment ();
}
