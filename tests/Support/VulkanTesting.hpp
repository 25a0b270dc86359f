#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Settings.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/Loader.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief How long a test waits for the GPU (a fence, a held queue) before it calls the work lost: far beyond any
	 * test's work, even under the sanitizers on a loaded machine; only a hang reaches it.
	 */
	inline constexpr uint64_t GPUWaitLimit{30'000'000'000ULL};

	/** @brief The validation layer every GPU test runs with. */
	inline constexpr auto ValidationLayer{"VK_LAYER_KHRONOS_validation"};

	/** @brief The primary services a Vulkan instance is built with (started arguments, unstarted settings), under a test identification. */
	class VulkanServices final : public PrimaryServicesHarness
	{
		public:

			/** @param items The command line after the binary path. */
			explicit VulkanServices (std::vector< std::string > items = {});
	};

	/**
	 * @brief While it lives, the driver's own error report of this result (a general message whose text is exactly the
	 * result's name, as lavapipe sends when an allocation fails) does not fail the test; validation errors still do.
	 * For tests that make the driver run out of memory on purpose. One at a time, on the test's thread.
	 */
	class ExpectedDriverError final
	{
		public:

			explicit ExpectedDriverError (const char * resultName) noexcept;

			ExpectedDriverError (const ExpectedDriverError &) = delete;
			ExpectedDriverError & operator= (const ExpectedDriverError &) = delete;

			~ExpectedDriverError ();
	};

	/**
	 * @brief Fails the running test on every validation error reported on an instance while it lives
	 * (its own messenger, beside the engine's). Needs VK_EXT_debug_utils on the instance.
	 */
	class ValidationGuard final
	{
		public:

			/** @param getInstanceProcAddr The loader's entry point (volk's pointers are private to the library). */
			ValidationGuard (PFN_vkGetInstanceProcAddr getInstanceProcAddr, VkInstance instance);

			ValidationGuard (const ValidationGuard &) = delete;
			ValidationGuard & operator= (const ValidationGuard &) = delete;

			~ValidationGuard ();

			/** @brief Whether the guard's messenger exists. */
			[[nodiscard]]
			bool active () const noexcept { return m_messenger != VK_NULL_HANDLE; }

		private:

			VkInstance m_instance;
			VkDebugUtilsMessengerEXT m_messenger{VK_NULL_HANDLE};
			PFN_vkDestroyDebugUtilsMessengerEXT m_destroy{nullptr};
	};

	/**
	 * @brief A started Vulkan instance on the process loader, with the validation layer and a guard that fails
	 * the test on validation errors. The loader is opened with the global volk binding and closed at the end.
	 * @note Build it inside a test (or a fixture's SetUp); check ready() first.
	 */
	class VulkanInstanceHarness final
	{
		public:

			/**
			 * @param items Extra command-line items (the layer option is added).
			 * @param configure Changes the settings before the instance starts (may be empty).
			 * @param validation Whether the validation layer and its guard are on (benchmarks measure without them).
			 */
			explicit VulkanInstanceHarness (std::vector< std::string > items = {}, const std::function< void (Settings &) > & configure = {}, bool validation = true);

			VulkanInstanceHarness (const VulkanInstanceHarness &) = delete;
			VulkanInstanceHarness & operator= (const VulkanInstanceHarness &) = delete;

			~VulkanInstanceHarness ();

			/** @brief Whether the instance started with its validation guard. */
			[[nodiscard]]
			bool ready () const noexcept { return m_instance != nullptr && m_instance->usable() && (!m_validation || (m_guard != nullptr && m_guard->active())); }

			[[nodiscard]]
			Vulkan::Instance & instance () noexcept { return *m_instance; }

			/** @brief Removes the guard, then stops the instance service (the guard's messenger must not outlive the instance). */
			void terminate ();

			[[nodiscard]]
			VulkanServices & services () noexcept { return *m_services; }

			[[nodiscard]]
			Vulkan::Loader & loader () noexcept { return m_loader; }

		private:

			Vulkan::Loader m_loader;
			std::unique_ptr< VulkanServices > m_services;
			std::unique_ptr< Vulkan::Instance > m_instance;
			std::unique_ptr< ValidationGuard > m_guard;
			bool m_validation;
	};
}
