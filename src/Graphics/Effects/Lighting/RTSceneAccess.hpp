#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <volk.h>

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Graphics::Effects::Lighting::RTSceneAccess
{
	/** @brief The errors of a missing scene layout, traced under the effect's label. */
	constexpr auto LayoutMissingError{"RT descriptor set layout not available !"};
	constexpr auto BindlessMissingError{"Bindless texture descriptor set layout not available !"};

	/** @brief The descriptor sets of a ray-traced pass, in set order. */
	constexpr uint32_t SceneSet{0};
	constexpr uint32_t EffectSet{1};
	constexpr uint32_t BindlessSet{2};
	constexpr uint32_t ProbeSet{3};

	/** @brief "#version 460" and the five extensions every ray-traced pass needs. */
	[[nodiscard]]
	const std::string & headerGLSL () noexcept;

	/**
	 * @brief The helpers without a query or a declaration: the tangent frame `ovRTTangentFrame`, the adaptive origin
	 * bias `ovRTAdaptiveBias`, the light falloffs `ovRTDistanceWindow` and `ovRTSpotFactor`, the line integral
	 * `ovRTLineIntegral`, the sky's rim push `ovRTSkyRimDirection`, the environment BRDF fit `ovRTEnvironmentBRDF`, the
	 * surface point `ovRTSurfacePoint` and the world normal `ovRTWorldNormal`. The octahedral mapping of the atlases is the
	 * probe block's (IrradianceProbes::probeOctahedralGLSL()), which the passes reading the probes include with it.
	 */
	[[nodiscard]]
	const std::string & helpersGLSL () noexcept;

	/**
	 * @brief The header, the scene on set 0 with the bindless set 2, the helpers, then the light loop's step
	 * `ovRTEvaluateLight` and the sky's radiance `ovRTSkyRadiance`: what a trace starts with.
	 */
	[[nodiscard]]
	std::string traceProgramGLSL ();

	/** @brief What every trace receives of the camera: the camera-relative inverse view-projection, the inverse view rotation's columns with the camera position in w. */
	struct CameraMatrices
	{
		std::array< float, 16 > inverseRelativeViewProjection{};
		std::array< float, 4 > inverseViewColumn0{};
		std::array< float, 4 > inverseViewColumn1{};
		std::array< float, 4 > inverseViewColumn2{};
	};

	/** @brief The camera of the main render target at the frame's render-state index; identity and zeros without a target. */
	[[nodiscard]]
	CameraMatrices cameraMatrices (const Renderer & renderer, uint32_t renderStateIndex);

	/** @brief A trace target's side: half of @p dimension (never below 1) with pixel doubling, else the full size. */
	[[nodiscard]]
	constexpr uint32_t
	traceExtent (uint32_t dimension, bool pixelDoubling) noexcept
	{
		return pixelDoubling ? (dimension / 2 > 0 ? dimension / 2 : 1) : dimension;
	}

	/** @brief One target of an effect: what it is, its name, the error traced when it cannot be made. */
	struct TargetRequest
	{
		IntermediateRenderTarget * target{nullptr};
		const char * name{nullptr};
		const char * error{nullptr};
	};

	/** @brief Makes the targets in order at that size and format; false, with the target's error under @p label, at the first failure. Rendering thread. */
	[[nodiscard]]
	bool createTargets (Renderer & renderer, const char * label, uint32_t width, uint32_t height, VkFormat format, std::span< const TargetRequest > targets);

	/** @brief Writes the context's depth at binding 0 and normals at binding 1 of the effect's set, each when the context carries it. */
	void writeSurfaceInputs (const Vulkan::DescriptorSet & set, const IndirectPostProcessEffect::FrameContext & context);

	/**
	 * @brief The pipeline layout of a pass: the renderer's ray-tracing set layout, @p effectLayout, the bindless set
	 * layout and, with @p probes, the probe volume's layout, with the optional push range. Null, with LayoutMissingError
	 * or BindlessMissingError traced under @p label, when a scene layout is missing; null silently when the layout
	 * manager fails or when @p probes is asked without a volume (the effect says why). Rendering thread.
	 */
	[[nodiscard]]
	std::shared_ptr< Vulkan::PipelineLayout > createPipelineLayout (Renderer & renderer, const char * label, const std::shared_ptr< Vulkan::DescriptorSetLayout > & effectLayout,
		bool probes, uint32_t pushConstantsSize);

	/**
	 * @brief Records the pass into @p target: set 0 only when the frame is ray-tracing ready, the effect's set, the
	 * bindless set when it exists and, with @p probes, the volume's set of the frame when there is one. Rendering thread.
	 */
	void recordPass (Renderer & renderer, const Vulkan::CommandBuffer & commandBuffer, const IntermediateRenderTarget & target, const Vulkan::GraphicsPipeline & pipeline,
		const Vulkan::PipelineLayout & layout, const Vulkan::DescriptorSet & effectSet, bool probes, const void * pushConstants = nullptr, uint32_t pushConstantsSize = 0);
}
