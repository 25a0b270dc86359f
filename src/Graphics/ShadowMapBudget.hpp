#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "Base/ScopedRegistration.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl::Graphics
{
	/** @brief The memory, in MiB, that the shadow maps of one scene may take together (0: no shadow map). */
	constexpr auto ShadowMapMemoryBudgetKey{"Core/Graphics/ShadowMapping/MemoryBudget"};

	/** @brief The default of "Core/Graphics/ShadowMapping/MemoryBudget": a 4096 cubemap (384 MiB) and a few smaller maps. */
	constexpr uint32_t DefaultShadowMapMemoryBudgetMiB{512};

	/** @brief The smallest side a map asked larger is cut down to before it is refused. */
	constexpr uint32_t MinimumShadowMapResolution{256};

	/** @brief The shadow maps of a scene take at most this share (1 / divisor) of the largest device-local heap. */
	constexpr uint64_t ShadowMapHeapShareDivisor{4};

	/** @brief The bytes per texel of every shadow map: a 32-bit depth. */
	constexpr uint64_t ShadowMapTexelBytes{4};

	/**
	 * @brief The bytes of a shadow map of that side and layer count (6 for a cubemap, the cascades of a cascaded map);
	 * UINT64_MAX for a map past what 64 bits count.
	 */
	[[nodiscard]]
	constexpr uint64_t
	shadowMapBytes (uint32_t resolution, uint32_t layerCount) noexcept
	{
		const auto texels = static_cast< uint64_t >(resolution) * resolution;
		const auto texelBytes = static_cast< uint64_t >(layerCount) * ShadowMapTexelBytes;

		return texelBytes != 0 && texels > UINT64_MAX / texelBytes ? UINT64_MAX : texels * texelBytes;
	}

	/**
	 * @brief The budget in bytes: the setting's MiB, at most 1 / ShadowMapHeapShareDivisor of the largest device-local
	 * heap (of its budget where the allocator reports one, else of its size). Without a device-local heap, the setting.
	 * Never fails; any thread.
	 */
	[[nodiscard]]
	uint64_t shadowMapBudgetBytes (uint64_t settingMiB, std::span< const Vulkan::Device::MemoryHeapBudget > heaps) noexcept;

	/** @brief What a shadow map request is given: its side (0: no map) and the bytes charged for it. */
	struct ShadowMapGrant
	{
		uint32_t resolution{0};
		uint64_t bytes{0};

		[[nodiscard]] bool operator== (const ShadowMapGrant & other) const noexcept = default;
	};

	/**
	 * @brief What a map of that side and layer count gets from what is left: the side asked when it fits; else the
	 * largest halving of it, not below MinimumShadowMapResolution, that fits; else no map. A side or a layer count of 0
	 * asks for nothing and gets nothing. Never fails; any thread.
	 */
	[[nodiscard]]
	ShadowMapGrant planShadowMapGrant (uint32_t resolution, uint32_t layerCount, uint64_t remainingBytes) noexcept;

	/**
	 * @brief The ledger of the shadow-map memory of one scene: each light charges its map when it asks for it, and the
	 * bytes come back when the token of its charge is released (which may outlive the budget: a map retired behind the
	 * frames in flight).
	 * @note Any thread: the ledger has its own lock.
	 */
	class ShadowMapBudget final
	{
		public:

			static constexpr auto TracerTag{"ShadowMapBudget"};

			/** @brief What a light gets: the side of its map (0: none) and the token that gives the bytes back. */
			struct Charge
			{
				uint32_t resolution{0};
				Base::ScopedRegistration refund;
			};

			/** @brief A budget of that many bytes, nothing charged. */
			explicit ShadowMapBudget (uint64_t totalBytes) noexcept;

			/** @brief Sets the total; the charges made stay (what is left may be below 0: nothing more is granted). */
			void setTotalBytes (uint64_t totalBytes) noexcept;

			/**
			 * @brief Sets the total from the setting's MiB and the device's heaps (shadowMapBudgetBytes()) for the named
			 * scene. The first map asked for then tells, once at Info, a setting of 0 (no shadow maps: the lights are not
			 * warned about one by one) or a setting above what the device allows (what was asked and what is used).
			 */
			void setFromSetting (const std::string & sceneName, uint64_t settingMiB, std::span< const Vulkan::Device::MemoryHeapBudget > heaps) noexcept;

			[[nodiscard]] uint64_t totalBytes () const noexcept;
			[[nodiscard]] uint64_t usedBytes () const noexcept;

			/**
			 * @brief Charges the map a light asks for (planShadowMapGrant() over what is left). A map cut down or refused is a
			 * warning naming the light, the side asked, the bytes it needs, what is left and the setting, except under a
			 * setting of 0, told once (setFromSetting()). A request for nothing (side or layers 0) gets nothing, silently.
			 */
			[[nodiscard]]
			Charge charge (const std::string & lightName, uint32_t resolution, uint32_t layerCount) noexcept;

		private:

			struct Ledger;

			std::shared_ptr< Ledger > m_ledger;
	};
}
