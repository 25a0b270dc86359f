#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <volk.h>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Vector.hpp"
#include "Graphics/CascadedShadowGLSL.hpp"
#include "Graphics/CloudBlock.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Scenes/Component/CloudVolume.hpp"
#include "Vulkan/OwnedTexture.hpp"

namespace Ovl::Graphics::RenderTarget
{
	class Abstract;
}

namespace Ovl::Vulkan
{
	class Framebuffer;
	class RenderPass;
}

namespace Ovl::Graphics::Effects::Atmosphere
{
	/**
	 * @brief Ray-marches the scene's cloud volumes (up to 32 oriented boxes, each filled by a cloud shape of the bindless
	 * 3D array and eroded at its shell by a tiling detail noise), lit by the sun through their own optical depth with
	 * four octaves of multiple scattering, plus sky and ground ambient. The clouds are composited over the chain colour
	 * in the effect's pass, which also writes the view transmittance through them for the effects that read it.
	 * @note Rendering thread only, except gatherClouds(), which the cloud set also calls for its shadow map. Failures
	 * are traced as errors under "VolumetricCloudsEffect" and create() answers false; a device without the bindless
	 * table cannot read the shapes, so the effect is not created there and the chain passes through.
	 */
	class VolumetricClouds final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the effect's label and the owner label of its pipelines and sets. */
			static constexpr auto TracerTag{"VolumetricCloudsEffect"};

			static constexpr VkFormat OutputFormat{VK_FORMAT_R16G16B16A16_SFLOAT};
			static constexpr VkFormat TransmittanceFormat{VK_FORMAT_R16_SFLOAT};

			static constexpr uint32_t DefaultStepCount{64};
			static constexpr uint32_t DefaultLightStepCount{6};
			static constexpr float DefaultGroundAlbedo{0.2F};

			/** @brief The cascade variant's bindings (set 0) of the sun's cascaded shadow map and of the cascade block. */
			static constexpr uint32_t CascadeShadowMapBinding{3};
			static constexpr uint32_t CascadeBlockBinding{5};

			/** @brief A world half extent at or below this (metres) makes a cloud degenerate. */
			static constexpr float DegenerateHalfExtent{1.0e-4F};

			/** @brief The detail noise: a cube of this many texels a side, with its mip chain. */
			static constexpr uint32_t DetailNoiseSize{32};
			static constexpr uint32_t DetailNoiseLevels{6};
			static constexpr uint32_t DetailNoiseSeed{107477395};

			/** @brief What gatherClouds() found: the records written and the clouds it passed over, by reason. */
			struct GatherResult
			{
				uint32_t drawn{0};
				/** @brief The shape has no bindless slot yet. */
				uint32_t withoutSlot{0};
				/** @brief No shape, or its texture is not created. */
				uint32_t notOnGPU{0};
				/** @brief A world half extent of at most DegenerateHalfExtent. */
				uint32_t degenerate{0};
				/** @brief A further drawable cloud was found once the records were full. */
				bool overflow{false};

				[[nodiscard]] bool operator== (const GatherResult & other) const noexcept = default;
			};

			/** @brief The frame block "OvCloudFrame" (std140, 3728 bytes). */
			struct FrameBlock
			{
				std::array< float, 16 > inverseRelativeViewProjection{};
				/** @brief w the number of records. */
				std::array< float, 4 > cameraPosition{};
				/** @brief w the step count. */
				std::array< float, 4 > cameraForward{};
				/** @brief xyz the direction of propagation, w the light step count. */
				std::array< float, 4 > sunDirection{0.0F, -1.0F, 0.0F, 0.0F};
				/** @brief rgb colour × illuminance × pre-exposure (zeros for no sun), w the shadow bias. */
				std::array< float, 4 > sunIlluminance{};
				/** @brief x sky luminance × pre-exposure, y ground albedo, z cascade count, w the IBL group's bits (frame × 3). */
				std::array< float, 4 > ambient{};
				std::array< CloudBlock, MaxCloudBlocks > clouds{};
			};

			static_assert(sizeof(FrameBlock) == 3728, "The cloud frame block is 3728 bytes.");

			/** @brief The sun of a frame as the pass sees it. */
			struct Sun
			{
				/** @brief The unit direction of propagation; (0, −1, 0) for no sun. */
				std::array< float, 3 > direction{0.0F, -1.0F, 0.0F};
				/** @brief Colour × illuminance × pre-exposure; zeros for no sun. */
				std::array< float, 3 > illuminance{};
			};

			/**
			 * @brief The sun from a light's direction of propagation, colour and illuminance: no sun (zeros, pointing down)
			 * when the direction is zero or not finite, or when the light would be not finite. Pure.
			 */
			[[nodiscard]]
			static Sun sunOf (const std::array< float, 3 > & propagation, const std::array< float, 3 > & color, float illuminance, float preExposure) noexcept;

			/** @brief One cloud volume as the gathering reads it: its shape's state, and its frame, box and look for the slot read. */
			struct GatherInput
			{
				/** @brief CloudVolume::NoShapeSlot until the shape is registered. */
				uint32_t shapeSlot{Scenes::Component::CloudVolume::NoShapeSlot};
				/** @brief The volume has a shape and its texture is created. */
				bool shapeOnGPU{false};
				/** @brief The shape's normalised half extents. */
				std::array< float, 3 > shapeProportions{1.0F, 1.0F, 1.0F};
				Base::Math::CartesianFrame< float > frame;
				Base::Math::Vector< 3, float > halfExtents{1.0F, 1.0F, 1.0F};
				Scenes::Component::CloudVolume::Look look;
			};

			/**
			 * @brief Appends the cloud's record at result.drawn, or counts why it is passed over (no slot, not on the GPU,
			 * the records full, a degenerate box, in that order). Pure.
			 */
			static void gatherCloud (const GatherInput & cloud, float time, GatherResult & result, std::array< CloudBlock, MaxCloudBlocks > & clouds) noexcept;

			/**
			 * @brief Fills the records front to back with the set's clouds, as published in that render-state slot, under
			 * the set's mutex (the caller must not hold it). Records past the result's drawn are left as they were.
			 * Rendering thread.
			 */
			static GatherResult gatherClouds (const Scenes::CloudSet & cloudSet, uint32_t renderStateIndex, float time, std::array< CloudBlock, MaxCloudBlocks > & clouds) noexcept;

			/**
			 * @brief The march: `vec4 marchClouds(vec3 rayDirection, float sceneDistance, vec2 pixel)`, the in-scattered
			 * light (rgb) and the transmittance (a) along an eye-relative ray. It needs CloudBlockGLSL, MarchDitherGLSL
			 * and the frame "ovFrame" (the block's members) before it, and reads the accessors `vec2 ovCloudShape(OvCloud
			 * cloud, vec3 uvw, float lod)` (density and skip distance), `float ovCloudDetailNoise(vec3 p)` and `vec3
			 * ovCloudSkyIrradiance()`, and with OVL_CLOUDS_CASCADES `float ovCascadeVisibility(vec3 world, float
			 * viewDepth)`, defined after it.
			 */
			static const std::string_view MarchGLSL;

			/** @brief The pass's main after the march: the ray and scene distance of the pixel from "depthTex", the clouds over "sceneTex" into outColor, the transmittance into outTransmittance. */
			static const std::string_view MainGLSL;

			/** @brief The GLSL of the frame block's members, between the braces of its declaration. */
			static const std::string_view FrameMembersGLSL;

			/**
			 * @brief The whole fragment stage of a variant: the declarations, the frame block, the march, then the bindless
			 * accessors. With cascades ("VC_Clouds_CSM") the sun's cascaded shadow map is binding 3, the frame block 4 and
			 * the cascade block 5, and the march's sun light is shadowed by them; the plain one ("VC_Clouds") has the frame
			 * block at 3.
			 */
			[[nodiscard]]
			static std::string fragmentShaderSource (bool cascades);

			/** @brief The detail noise's base level: DetailNoiseSize³ bytes, x fastest, then y, then z. */
			[[nodiscard]]
			static std::vector< uint8_t > detailNoiseTexels ();

			/**
			 * @brief Tells a frame's gathering: the overflow warning the first time only, the "Clouds drawn" counts
			 * whenever they differ from the last ones told.
			 */
			void reportGathering (const GatherResult & result, size_t cloudCount) noexcept;

			/** @brief Stores the step settings; creates nothing. */
			VolumetricClouds (Renderer & renderer, uint32_t stepCount = DefaultStepCount, uint32_t lightStepCount = DefaultLightStepCount, float groundAlbedo = DefaultGroundAlbedo) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~VolumetricClouds () override;

			VolumetricClouds (const VolumetricClouds & copy) = delete;
			VolumetricClouds (VolumetricClouds && other) = delete;
			VolumetricClouds & operator= (const VolumetricClouds & copy) = delete;
			VolumetricClouds & operator= (VolumetricClouds && other) = delete;

			[[nodiscard]] const char * label () const noexcept override { return TracerTag; }

			[[nodiscard]] bool requiresDepth () const noexcept override { return true; }
			[[nodiscard]] bool requiresHDR () const noexcept override { return true; }
			[[nodiscard]] bool requiresCloudVolumes () const noexcept override { return true; }

			[[nodiscard]] EffectSlot slot () const noexcept override { return EffectSlot::Clouds; }

			/**
			 * @brief Makes the targets, their two-attachment pass, the detail noise, the cascade and plain variants, the
			 * per-frame frame buffers and cascade buffers. @return false, with an Error (first of all without the bindless table); what was made stays until
			 * destroy().
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the buffers, the variants, the pass, the noise and both targets. Safe on an effect that holds none. */
			void destroy () noexcept override;

			/**
			 * @brief Marches the clouds over the input, through the cascade variant when the sun's cascaded shadow map is
			 * ready and its cascades written: the output target, or the input when there is nothing to draw, a buffer write
			 * fails or the shadow map cannot be bound.
			 */
			const Vulkan::TextureInterface & execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/** @brief The view transmittance target once the pass's framebuffer exists, else null. */
			[[nodiscard]] const Vulkan::TextureInterface * cloudTransmittanceTexture () const noexcept override;

			[[nodiscard]] uint32_t stepCount () const noexcept { return m_stepCount; }
			[[nodiscard]] uint32_t lightStepCount () const noexcept { return m_lightStepCount; }
			[[nodiscard]] float groundAlbedo () const noexcept { return m_groundAlbedo; }

		private:

			/** @brief A pipeline of the pass and its per-frame sets. */
			struct Variant
			{
				std::shared_ptr< Vulkan::PipelineLayout > layout;
				std::shared_ptr< Vulkan::GraphicsPipeline > pipeline;
				std::vector< std::unique_ptr< Vulkan::DescriptorSet > > sets;
			};

			/** @brief The four counts of a "Clouds drawn" message. */
			struct Report
			{
				uint32_t drawn{std::numeric_limits< uint32_t >::max()};
				uint32_t withoutSlot{std::numeric_limits< uint32_t >::max()};
				uint32_t notOnGPU{std::numeric_limits< uint32_t >::max()};
				uint32_t degenerate{std::numeric_limits< uint32_t >::max()};

				[[nodiscard]] bool operator== (const Report & other) const noexcept = default;
			};

			bool createTargetsPass ();

			bool createDetailNoise ();

			bool createVariant (Variant & variant, bool cascades);

			/**
			 * @brief The frame block of a frame; false when the frame has no cloud to draw. When the sun's cascaded shadow
			 * map is ready and its cascades are written into this frame's cascade buffer, shadowMap is that map.
			 */
			bool fillFrame (const FrameContext & context, FrameBlock & frame, const RenderTarget::Abstract * & shadowMap);

			uint32_t m_stepCount;
			uint32_t m_lightStepCount;
			float m_groundAlbedo;
			IntermediateRenderTarget m_output;
			IntermediateRenderTarget m_transmittance;
			std::shared_ptr< Vulkan::RenderPass > m_targetsPass;
			std::shared_ptr< Vulkan::Framebuffer > m_targetsFramebuffer;
			Variant m_cascade;
			Variant m_plain;
			std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > m_frameBuffers;
			std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > m_cascadeBuffers;
			std::unique_ptr< Vulkan::OwnedTexture > m_detailNoise;
			Report m_lastReport;
			bool m_overflowWarned{false};
	};
}
