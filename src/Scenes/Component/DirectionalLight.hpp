#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Scenes/Component/RecordedLightEmitter.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief A sun-like light: parallel rays of an illuminance in lux. It shines from its entity's position towards
	 * the origin, or along its entity's forward axis when it takes its direction from the orientation. Built without
	 * a shadow map, with a plain one covering a size, or with up to four cascades that follow the view.
	 * @note Threads as AbstractLightEmitter.
	 */
	class DirectionalLight final : public RecordedLightEmitter< DirectionalLightRecord >
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("DirectionalLight", AbstractLightEmitter);

			/** @brief The direction of a light at the origin that takes it from its position: straight down. */
			static constexpr std::array< float, 3 > DefaultDirection{0.0F, -1.0F, 0.0F};

			/** @brief A light without a shadow map. */
			DirectionalLight (const std::string & name, AbstractEntity & entity) noexcept;

			/** @brief A light with a plain shadow map of that resolution covering that size. */
			DirectionalLight (const std::string & name, AbstractEntity & entity, uint32_t shadowMapResolution, float coverageSize) noexcept;

			/**
			 * @brief A light with cascaded shadow maps: the count held to 1..4 (0 gives 1), lambda to 0..1, the divisor
			 * raised to 0.01.
			 */
			DirectionalLight (const std::string & name, AbstractEntity & entity, uint32_t shadowMapResolution, uint32_t cascadeCount, float lambda, float cascadeDivisor) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			[[nodiscard]]
			Graphics::LightType lightType () const noexcept override { return Graphics::LightType::DirectionalLight; }

			/** @brief setIntensity() with the illuminance, unclamped; a NaN or infinite value is refused ("setIlluminance"). */
			void setIlluminance (float lux) noexcept;

			[[nodiscard]]
			bool shadowMapFollowsTheView () const noexcept override { return m_cascaded; }

			[[nodiscard]]
			bool isUsingCascadedShadowMap () const noexcept { return m_cascaded; }

			[[nodiscard]]
			uint32_t cascadeCount () const noexcept { return m_cascadeCount; }

			[[nodiscard]]
			float cascadeLambda () const noexcept { return m_lambda; }

			/** @brief The part of the view depth covered by the cascades is 1 ÷ this divisor. */
			[[nodiscard]]
			float cascadeDivisor () const noexcept { return m_cascadeDivisor; }

			/** @brief The size a plain shadow map covers (0 without one). */
			[[nodiscard]]
			float coverageSize () const noexcept { return m_coverageSize; }

			/** @brief Takes the direction from the entity's forward axis (true) or from its position towards the origin (false, the default). */
			void setDirectionFromOrientation (bool state) noexcept;

			[[nodiscard]]
			bool isDirectionFromOrientation () const noexcept;

			/**
			 * @brief The world-to-map matrix of a clouds' shadow map seen along a light (column-major), taking a world
			 * position to (u, v, depth, 1): u and v run from 0 to 1 across a square of coverage metres centred on the
			 * camera, the depth is in metres along the light from the camera's plane, its third row being the unit light
			 * direction. The map's axes are the light's direction made perpendicular to the world axis least aligned with
			 * it (u), then direction × u (v). The centre moves by whole texels (coverage ÷ resolution) only, so that the
			 * texels stay where they are in the world as the camera moves and the shadow does not shimmer: the camera
			 * lies within half a texel of the centre.
			 * @return nothing for a zero or non-finite direction, a coverage that is not finite and above 0, no texel, or
			 * a camera position that is not finite. Any thread.
			 */
			[[nodiscard]]
			static std::optional< LightMat4 > cloudShadowMatrixFor (const Base::Math::Vector< 3, float > & direction, const Base::Math::Vector< 3, float > & cameraPosition, float coverage, uint32_t resolution) noexcept;

			/**
			 * @brief Points the light's cloud shadow at the map of that bindless index around the camera, through
			 * cloudShadowMatrixFor() with the light's direction; disableCloudShadow() for NoTextureIndex or when there is
			 * no matrix. No update asked when the record already holds both. Logics thread.
			 */
			void updateCloudShadow (uint32_t bindlessIndex, const Base::Math::Vector< 3, float > & cameraPosition, float coverage, uint32_t resolution) noexcept;

			/** @brief Stops the cloud shadow: the record's index says no texture again (no update asked when it already says so). */
			void disableCloudShadow () noexcept;

			/**
			 * @brief Fits the cascades of the light's cascaded shadow map to the view frustum whose corners are given
			 * (computeFrustumCornersWorld(): near face, then far face) over the first 1 ÷ divisor of its depth range.
			 * Nothing for a light without a cascaded map. Logics thread.
			 */
			void updateCascades (const std::array< Base::Math::Vector< 3, float >, 8 > & corners, float nearDistance, float farDistance) noexcept;

			/* Published values: rendering thread, for a slot the hand-off gave it. */

			/** @brief The unit direction the light travels in, published for the slot. */
			[[nodiscard]]
			Base::Math::Vector< 3, float > directionForRendering (uint32_t slot) const noexcept;

			/** @brief The chromaticity (w = 1) published for the slot. */
			[[nodiscard]]
			LightVec4 colorForRendering (uint32_t slot) const noexcept;

			[[nodiscard]]
			float intensityForRendering (uint32_t slot) const noexcept;

			/** @brief The bindless index of the cloud shadow published for the slot, NoTextureIndex without one. */
			[[nodiscard]]
			uint32_t cloudShadowIndex (uint32_t slot) const noexcept;

			[[nodiscard]]
			LightMat4 cloudShadowMatrix (uint32_t slot) const noexcept;

			/** @brief 416 bytes ("DirectionalLightCSM") for a cascaded light, else 208 ("DirectionalLight"). */
			[[nodiscard]]
			size_t uniformBlockBytes () const noexcept override;

			[[nodiscard]]
			bool writeUniformBlock (uint32_t slot, std::span< std::byte > buffer) const noexcept override;

			/** @brief Orthographic from 0 to the coverage size for a plain map, to 1 for a cascaded one (each cascade has its own range). */
			[[nodiscard]]
			std::optional< ShadowProjection > shadowProjection () const noexcept override;


		protected:

			/** @brief The cascades of a cascaded map (kept between 1 and 4, as the map keeps them), 1 for a plain map. */
			[[nodiscard]]
			uint32_t shadowMapLayerCount () const noexcept override { return m_cascaded ? std::clamp(m_cascadeCount, 1U, 4U) : 1U; }

			/** @brief An orthographic 2D map covering the coverage size, or the cascaded map of the cascades (view distance 1). */
			[[nodiscard]]
			std::shared_ptr< Graphics::RenderTarget::Abstract > createShadowMap (Scene & scene, const std::string & name, uint32_t resolution) const noexcept override;

			/**
			 * @brief The plain map's projection times view, taken to its texture space (shadowTextureMatrix()), in the plain
			 * record; the cascades' clip-space matrices, split distances and count in the cascaded one.
			 */
			void writeShadowMatrices (const Graphics::RenderTarget::Abstract & shadowMap, uint32_t slot, std::span< std::byte > image) const noexcept override;

		private:

			/** @brief Writes the index and the matrix into the record, asking an update when either changes. Caller holds the state lock. */
			void setCloudShadowLocked (uint32_t bindlessIndex, const LightMat4 & worldToMap) noexcept;

			void onLocationChange (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept override;

			/** @brief The frame at the light's position looking along the direction it shines (the record's), whichever gives it. */
			[[nodiscard]]
			Base::Math::CartesianFrame< float > shadowViewFrame (const Base::Math::CartesianFrame< float > & worldCoordinates) const noexcept override;

			/** @brief The cascaded image of a record: the common members and the cascades. */
			[[nodiscard]]
			DirectionalLightCSMRecord cascadedRecord (const DirectionalLightRecord & record) const noexcept;

			const bool m_cascaded{false};
			const uint32_t m_cascadeCount{0};
			const float m_lambda{0.0F};
			const float m_cascadeDivisor{0.0F};
			const float m_coverageSize{0.0F};
			bool m_directionFromOrientation{false};
	};
}
