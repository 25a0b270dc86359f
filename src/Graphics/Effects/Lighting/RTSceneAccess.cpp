/*
 * Provides the parts a ray-traced effect needs around its own shader code: the common program
 * text, the camera data, its targets, the pipeline layout and the recording of a fullscreen pass.
 * Setup goes through traceProgramGLSL(), createTargets() and createPipelineLayout(); a frame then
 * uses cameraMatrices(), writeSurfaceInputs() and recordPass(). The functions keep no state
 * between calls and take what they need from the renderer. What ties them together is the
 * descriptor set order, which createPipelineLayout() and recordPass() each spell out and which has
 * to stay the same in both.
 */
#include "RTSceneAccess.hpp"
#include "RTSceneAccess.Shaders.hpp"

#include <algorithm>

#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/IrradianceProbes/IrradianceProbeVolume.hpp"
#include "Graphics/RayQuerySceneGLSL.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Graphics::Effects::Lighting::RTSceneAccess
{
	using namespace RTSceneAccessShaders;

	namespace
	{
		// Vulkan requires a push to name every stage of the ranges it overlaps, so code that
		// pushes constants with this layout has to give both stages.
		constexpr VkShaderStageFlags PushStages{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT};

		// GLSL wants #version before anything but comments and white space, and #extension lines
		// before other code, so this text has to stay at the very front of a program. The
		// nonuniform qualifier extension is what allows nonuniformEXT() in the sky lookup of
		// Lights.
		const std::string Header{
			"#version 460\n"
			"#extension GL_EXT_ray_query : require\n"
			"#extension GL_EXT_buffer_reference2 : require\n"
			"#extension GL_EXT_buffer_reference_uvec2 : require\n"
			"#extension GL_EXT_scalar_block_layout : require\n"
			"#extension GL_EXT_nonuniform_qualifier : require\n"
			"\n"};
	}

	const std::string &
	headerGLSL () noexcept
	{
		return Header;
	}

	const std::string &
	helpersGLSL () noexcept
	{
		return Helpers;
	}

	std::string
	traceProgramGLSL ()
	{
		// The order is fixed by use before declaration: Lights calls the helpers and the scene's
		// shadow query, so it goes last. An effect appends its own inputs and main() after this
		// text.
		return Header + rayQuerySceneGLSL(BindlessSet) + helpersGLSL() + Lights;
	}

	CameraMatrices
	cameraMatrices (const Renderer & renderer, uint32_t renderStateIndex)
	{
		CameraMatrices matrices;
		// Identity, so that without a main render target the caller still gets an invertible
		// matrix instead of zeros, which would make ovRTSurfacePoint() divide by w = 0.
		matrices.inverseRelativeViewProjection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

		const auto target = renderer.mainRenderTarget();

		if ( target == nullptr )
		{
			return matrices;
		}

		const auto & view = target->viewMatrices();
		// Inverting the whole product takes clip space straight to an offset from the camera,
		// which is what ovRTSurfacePoint() returns after its division by w. The world position is
		// that offset plus the camera position packed below. Both view matrices must come from the
		// same render state index as the position, or the offset and the origin would belong to
		// different frames.
		const auto inverse = (view.projectionMatrix(renderStateIndex) * view.viewMatrix(renderStateIndex, true, 0)).inverse();
		const auto inverseView = view.viewMatrix(renderStateIndex, false, 0).inverse();
		const auto & position = view.position(renderStateIndex);

		std::copy_n(inverse.data(), 16, matrices.inverseRelativeViewProjection.begin());

		// Takes the first three elements of one matrix column and puts a camera coordinate in the
		// free fourth place. Column 1 reads elements 4, 5 and 6 and drops 7; with the camera at
		// (3, 5, 7) its w is 5. The three xyz parts form the rotation for ovRTWorldNormal(), the
		// three w parts the camera position.
		const auto column = [&inverseView] (size_t index, float w) {
			return std::array< float, 4 >{inverseView.data()[index * 4], inverseView.data()[index * 4 + 1], inverseView.data()[index * 4 + 2], w};
		};

		matrices.inverseViewColumn0 = column(0, position[0]);
		matrices.inverseViewColumn1 = column(1, position[1]);
		matrices.inverseViewColumn2 = column(2, position[2]);

		return matrices;
	}

	bool
	createTargets (Renderer & renderer, const char * label, uint32_t width, uint32_t height, VkFormat format, std::span< const TargetRequest > targets)
	{
		// Stops at the first target that fails, tracing that entry's own message; targets made
		// before it stay created and are left to the caller. An empty list succeeds. The entry's
		// target pointer is used unchecked, so it must not be null.
		for ( const auto & entry : targets )
		{
			if ( !entry.target->create(renderer, width, height, format, entry.name) )
			{
				TraceError{label} << entry.error;

				return false;
			}
		}

		return true;
	}

	void
	writeSurfaceInputs (const Vulkan::DescriptorSet & set, const IndirectPostProcessEffect::FrameContext & context)
	{
		// Depth belongs to binding 0 and normals to binding 1, which the effect's set layout and
		// shader have to match. An absent input leaves its binding as it was.
		if ( context.depth != nullptr )
		{
			static_cast< void >(set.writeCombinedImageSampler(0, *context.depth));
		}

		if ( context.normals != nullptr )
		{
			static_cast< void >(set.writeCombinedImageSampler(1, *context.normals));
		}
	}

	std::shared_ptr< Vulkan::PipelineLayout >
	createPipelineLayout (Renderer & renderer, const char * label, const std::shared_ptr< Vulkan::DescriptorSetLayout > & effectLayout, bool probes, uint32_t pushConstantsSize)
	{
		const auto & sceneLayout = renderer.rtDescriptorSetLayout();

		if ( sceneLayout == nullptr )
		{
			TraceError{label} << LayoutMissingError;

			return nullptr;
		}

		const auto & bindlessLayout = renderer.bindlessTextureManager().descriptorSetLayout();

		if ( bindlessLayout == nullptr )
		{
			TraceError{label} << BindlessMissingError;

			return nullptr;
		}

		// Returns null without a trace of its own, unlike the two checks above; the same goes for
		// the probe volume below.
		if ( effectLayout == nullptr )
		{
			return nullptr;
		}

		// The position in this list is the set number in GLSL: 0 the scene, 1 the effect, 2 the
		// bindless textures, and 3 the probes when asked for. Probes go last so that the first
		// three numbers hold with or without them.
		Vulkan::PipelineLayout::SetLayouts setLayouts{sceneLayout, effectLayout, bindlessLayout};

		if ( probes )
		{
			const auto * volume = renderer.irradianceProbeVolume();

			if ( volume == nullptr || volume->descriptorSetLayout() == nullptr )
			{
				return nullptr;
			}

			setLayouts.emplace_back(volume->descriptorSetLayout());
		}

		Vulkan::PipelineLayout::PushConstantRanges ranges;

		// Vulkan forbids a push constant range of size zero, so an effect without push constants
		// gets a layout with no range at all.
		if ( pushConstantsSize > 0 )
		{
			ranges.emplace_back(VkPushConstantRange{PushStages, 0, pushConstantsSize});
		}

		return renderer.layoutManager().getPipelineLayout(setLayouts, ranges);
	}

	void
	recordPass (Renderer & renderer, const Vulkan::CommandBuffer & commandBuffer, const IntermediateRenderTarget & target, const Vulkan::GraphicsPipeline & pipeline,
		const Vulkan::PipelineLayout & layout, const Vulkan::DescriptorSet & effectSet, bool probes, const void * pushConstants, uint32_t pushConstantsSize)
	{
		const auto frame = renderer.currentFrameIndex();
		const auto * volume = probes ? renderer.irradianceProbeVolume() : nullptr;
		// Same order as the layouts in createPipelineLayout(). The scene and probe sets are picked
		// by the current frame index, while the bindless set is requested without one. The scene
		// entry is null while ray tracing is not ready.
		const std::array< const Vulkan::DescriptorSet *, 4 > sets{
			renderer.isRayTracingReady() ? renderer.rtDescriptorSet(frame) : nullptr,
			&effectSet,
			renderer.bindlessTextureManager().descriptorSet(),
			volume != nullptr ? volume->descriptorSet(frame) : nullptr
		};

		// The array has four entries, but without probes the span ends after three, so the null
		// fourth is not passed on. The probes flag must equal the one given to
		// createPipelineLayout(), or the number of sets would not fit the layout.
		IndirectPostProcessEffect::recordFullscreenPass(commandBuffer, target, pipeline, layout, std::span{sets.data(), probes ? 4U : 3U}, pushConstants, pushConstantsSize);
	}
}
