#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <volk.h>

#include "Base/ExactKey.hpp"

namespace Ovl
{
	class Settings;

	namespace Vulkan
	{
		class Device;
		class Sampler;
	}
}

namespace Ovl::Graphics
{
	/**
	 * @brief The renderer's cache of samplers: requests whose final descriptions are equal share one sampler, whatever
	 * their names.
	 * @note Any thread: one lock guards the map; a creation that misses runs under it, so two threads never create the
	 * same sampler twice. The settings must outlive the cache.
	 */
	class SamplerCache final
	{
		public:

			/** @brief The trace tag (the renderer's). */
			static constexpr auto TracerTag{"RendererService"};

			/** @brief The entries reserved at start-up. */
			static constexpr size_t ReservedEntries{50};

			/** @brief The most structures a sampler description may chain. */
			static constexpr size_t MaxChainedStructures{4};

			/** @brief Fills a sampler description; receives the settings and a description holding the defaults. */
			using Filler = std::function< void (Settings & settings, VkSamplerCreateInfo & createInfo) >;

			/** @brief The fillers receive these settings. */
			explicit SamplerCache (Settings & settings) noexcept;

			SamplerCache (const SamplerCache & copy) = delete;
			SamplerCache (SamplerCache && other) = delete;
			SamplerCache & operator= (const SamplerCache & copy) = delete;
			SamplerCache & operator= (SamplerCache && other) = delete;

			~SamplerCache ();

			/** @brief Reserves the map for ReservedEntries samplers. */
			void reserve ();

			/**
			 * @brief A sampler of the description the filler makes from the defaults, created on the device the first time
			 * (an enabled anisotropy bounded by what the device allows). A chained structure must outlive the call.
			 * @return An empty pointer, with an Error, for an empty filler, a chained structure the cache cannot compare,
			 * no device, or a creation failure; nothing is stored then.
			 */
			[[nodiscard]]
			std::shared_ptr< Vulkan::Sampler > get (const std::shared_ptr< Vulkan::Device > & device, const std::string & name, const Filler & filler);

			/** @brief Destroys every cached sampler on the device and empties the cache. The GPU must be idle. */
			void clear () noexcept;

			/** @brief The samplers held. */
			[[nodiscard]]
			size_t size () const;

			/**
			 * @brief The cache key of a description: its 16 numeric fields widened to 64 bits, and every chained structure by
			 * content (reduction mode, custom border colour). False for a chained structure of another kind, or more than
			 * MaxChainedStructures.
			 */
			static bool key (const VkSamplerCreateInfo & createInfo, Base::ExactKey & out);

		private:

			Settings & m_settings;
			mutable std::mutex m_lock;
			std::unordered_map< Base::ExactKey, std::shared_ptr< Vulkan::Sampler > > m_samplers;
	};

	/**
	 * @brief Fills a sampler description for texel reads of a full-resolution image: nearest filters and mipmaps,
	 * clamped to the edge on U, V and W, comparison off, levels of detail 0 to 1.
	 */
	inline void
	fillNearestClampedSampler (VkSamplerCreateInfo & createInfo) noexcept
	{
		createInfo.magFilter = VK_FILTER_NEAREST;
		createInfo.minFilter = VK_FILTER_NEAREST;
		createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
		createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
		createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
		createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
		createInfo.compareEnable = VK_FALSE;
		createInfo.minLod = 0.0F;
		createInfo.maxLod = 1.0F;
	}
}
