#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"
#include "Graphics/CloudBlock.hpp"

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
	class CloudShadowMap;
	class CloudShapeResource;
	class Renderer;
}

namespace Ovl::Scenes::Component
{
	class CloudVolume;
	class DirectionalLight;
}

namespace Ovl::Scenes
{
	class BindlessTextureSet;
	class Scene;

	/**
	 * @brief The scene's cloud volumes and the owner of the clouds' shadow map: one square texture seen from the main
	 * directional light, in which the volumes are integrated so that the lit passes darken the ground under them.
	 * @note The mutex guards the volume list: the scene adds and removes volumes (main or logics thread) while the
	 * rendering thread walks them. The count, the shadow map's bindless index, coverage and resolution are atomics the
	 * logics thread reads for the main light's cloud shadow. recordShadowMap() runs on the rendering thread alone. The
	 * volumes' GPU creation and destruction run outside the mutex. The log tag is "CloudSet".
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

			CloudSet () noexcept;

			CloudSet (const CloudSet & copy) = delete;
			CloudSet (CloudSet && other) = delete;
			CloudSet & operator= (const CloudSet & copy) = delete;
			CloudSet & operator= (CloudSet && other) = delete;

			/** @brief Takes the shadow map out of the bindless set it was registered in, then destroys it. */
			~CloudSet ();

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
			 * @brief The depth range the shadow map must reach either side of its plane for these clouds: the largest,
			 * over the records, of |r · (centre, 1)| + Σ |r · axis| × half extent, r the matrix's third (depth) row.
			 * 0 for no record.
			 */
			[[nodiscard]]
			static float shadowDepthRange (const Base::Math::Matrix< 4, float > & worldToMap, std::span< const Graphics::CloudBlock > clouds) noexcept;

			/**
			 * @brief Creates the volume on the scene's hardware (whatever the result), then appends it unless it is
			 * already held. Nothing for an empty pointer.
			 */
			void add (Scene & scene, const std::shared_ptr< Component::CloudVolume > & volume) noexcept;

			/** @brief Erases the volume, then destroys it from the scene's hardware (also when it was not held). Nothing for an empty pointer. */
			void remove (Scene & scene, const std::shared_ptr< Component::CloudVolume > & volume) noexcept;

			/** @brief Takes every volume out, then destroys each from the scene's hardware. */
			void clear (Scene & scene) noexcept;

			/** @brief Whether a volume of the set is filled with that shape. Takes the mutex. */
			[[nodiscard]] bool holdsShape (const Graphics::CloudShapeResource * shape) const noexcept;

			/** @brief True the first time only: the set's first volume on a device without the bindless table tells it. Any thread. */
			[[nodiscard]] bool claimNoTableNotice () noexcept { return !m_noTableNoticed.exchange(true); }

			/** @brief The mutex that guards volumes(). */
			[[nodiscard]] std::mutex & mutex () const noexcept { return m_mutex; }

			/** @brief The volumes in insertion order, each once; read under mutex(). */
			[[nodiscard]] const std::vector< std::shared_ptr< Component::CloudVolume > > & volumes () const noexcept { return m_volumes; }

			/**
			 * @brief Records the clouds' shadow map for the frame from the main light's view: nothing while the set holds
			 * no volume. The map is made at the first frame that gathers a cloud (unless the shadows are off), once for
			 * the life of the set: a failure is traced once and leaves the clouds without shadow. It is drawn while the
			 * light is configured for it (its cloud-shadow index is the map's), through the light's cloud-shadow matrix.
			 * Rendering thread, once per frame, when the main directional light is enabled; the mutex must not be held.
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

			/**
			 * @brief Offers the logics thread a shadow map's index, coverage and resolution as a registered map would,
			 * without a map: the devices the tests run on have no bindless table, on which the map is made. Nothing is
			 * recorded for it. Any thread.
			 */
			void publishShadowMapForTesting (int32_t index, float coverage, uint32_t resolution) noexcept { this->publishShadowMap(index, coverage, resolution); }

		private:

			/** @brief Makes and registers the map at the first frame with clouds; false when there is none for good. */
			bool createShadowMap (Graphics::Renderer & renderer, BindlessTextureSet & textureSet, std::span< const Graphics::CloudBlock > clouds) noexcept;

			/** @brief What the logics thread reads of the map: its coverage, its resolution, then its index. */
			void publishShadowMap (int32_t index, float coverage, uint32_t resolution) noexcept;

			/** @brief The coverage for these records: shadowCoverage() over their half extents. */
			[[nodiscard]]
			float coverageOf (std::span< const Graphics::CloudBlock > clouds) const noexcept;

			mutable std::mutex m_mutex;
			std::vector< std::shared_ptr< Component::CloudVolume > > m_volumes;
			std::atomic< size_t > m_volumeCount{0};
			std::atomic_bool m_noTableNoticed{false};
			std::atomic< int32_t > m_shadowIndex{-1};
			std::atomic< float > m_coverage{0.0F};
			std::atomic< uint32_t > m_resolution{0};
			/* The shadow map's side, written by recordShadowMap() alone (rendering thread). */
			std::unique_ptr< Graphics::CloudShadowMap > m_shadowMap;
			BindlessTextureSet * m_shadowTextureSet{nullptr};
			float m_minimumCoverage{DefaultShadowCoverage};
			size_t m_lastCloudCount{0};
			bool m_shadowMapTried{false};
	};
}
