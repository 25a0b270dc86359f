#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "Base/Math/Vector.hpp"

namespace Ovl
{
	class Settings;
}

namespace Ovl::Vulkan
{
	class CommandBuffer;
}

namespace Ovl::Graphics
{
	class Renderer;
}

namespace Ovl::Scenes::Component
{
	class DirectionalLight;
}

namespace Ovl::Scenes
{
	class BindlessTextureSet;

	/**
	 * @brief The scene's cloud volumes and the owner of the clouds' shadow map: one square texture seen from the main
	 * directional light, in which the volumes are integrated so that the lit passes darken the ground under them.
	 * @note The count, the shadow map's bindless index, coverage and resolution are atomics the logics thread reads for
	 * the main light's cloud shadow. recordShadowMap() runs on the rendering thread alone. The log tag is "CloudSet".
	 */
	class CloudSet final
	{
		public:

			static constexpr auto TracerTag{"CloudSet"};

			/* The settings read at the first recording with clouds. */
			static constexpr auto ShadowsEnabledKey{"Core/Graphics/PostProcessing/Clouds/ShadowsEnabled"};
			static constexpr bool DefaultShadowsEnabled{false};
			static constexpr auto ShadowResolutionKey{"Core/Graphics/PostProcessing/Clouds/ShadowResolution"};
			static constexpr uint32_t DefaultShadowResolution{1024};
			static constexpr uint32_t MinimumShadowResolution{64};
			static constexpr uint32_t MaximumShadowResolution{4096};
			static constexpr auto ShadowCoverageKey{"Core/Graphics/PostProcessing/Clouds/ShadowCoverage"};
			static constexpr float DefaultShadowCoverage{1024.0F};
			static constexpr float MinimumShadowCoverage{16.0F};

			/** @brief The coverage is this many times the mean horizontal cloud width. */
			static constexpr float CoveragePerCloudWidth{8.0F};

			/** @brief The clouds' shadow settings as the set uses them: the resolution clamped, the coverage floored. */
			struct ShadowSettings
			{
				bool enabled{DefaultShadowsEnabled};
				uint32_t resolution{DefaultShadowResolution};
				float minimumCoverage{DefaultShadowCoverage};

				[[nodiscard]] bool operator== (const ShadowSettings & other) const noexcept = default;
			};

			CloudSet () noexcept = default;

			CloudSet (const CloudSet & copy) = delete;
			CloudSet (CloudSet && other) = delete;
			CloudSet & operator= (const CloudSet & copy) = delete;
			CloudSet & operator= (CloudSet && other) = delete;

			~CloudSet () = default;

			/**
			 * @brief Reads the three settings (missing keys are written with their defaults): the resolution held to
			 * [64, 4096], the minimum coverage raised to 16 m (a NaN takes the floor). Any thread.
			 */
			[[nodiscard]]
			static ShadowSettings readShadowSettings (Settings & settings) noexcept;

			/**
			 * @brief The side the shadow map covers for clouds of these half extents (X, Y, Z): eight times their mean
			 * horizontal width (2 × max(X, Z)), at least the minimum coverage; the minimum for no cloud.
			 */
			[[nodiscard]]
			static float shadowCoverage (float minimumCoverage, std::span< const Base::Math::Vector< 3, float > > halfExtents) noexcept;

			/**
			 * @brief Records the clouds' shadow map for the frame from the main light's view: nothing while the set holds
			 * no volume. Rendering thread, once per frame, when the main directional light is enabled.
			 */
			void recordShadowMap (const Vulkan::CommandBuffer & commandBuffer, Graphics::Renderer & renderer, BindlessTextureSet & textureSet, const Component::DirectionalLight & light, uint32_t slot) noexcept;

			/** @brief The number of volumes, read without the mutex. Any thread. */
			[[nodiscard]] size_t volumeCount () const noexcept { return m_volumeCount.load(); }
			[[nodiscard]] bool empty () const noexcept { return this->volumeCount() == 0; }

			/** @brief The shadow map's index in the bindless 2D array, −1 without a map. Any thread. */
			[[nodiscard]] int32_t shadowIndex () const noexcept { return m_shadowIndex.load(); }

			/** @brief The side of the square the shadow map covers, metres; 0 without a map. Any thread. */
			[[nodiscard]] float coverage () const noexcept { return m_coverage.load(); }

			/** @brief The side of the shadow map in texels; 0 without a map. Any thread. */
			[[nodiscard]] uint32_t resolution () const noexcept { return m_resolution.load(); }

		private:

			/* The volume list, its mutex and the shadow map itself come with the cloud volume components. */
			std::atomic< size_t > m_volumeCount{0};
			std::atomic< int32_t > m_shadowIndex{-1};
			std::atomic< float > m_coverage{0.0F};
			std::atomic< uint32_t > m_resolution{0};
	};
}
