/*
 * Draws debug paths as blended ribbons over a framebuffer, with the vertex stage building the
 * geometry from a storage buffer of points. The first record that has something to draw creates
 * the layouts, the per-frame buffers and the descriptor sets. Each record then prepares the
 * pipeline, uploads the camera and all points into the current frame's buffer, and issues one draw
 * per path, told apart by push constants. The float order written by record has to match the
 * PathPoints block, and PathConstants has to match the PushConstants block. After destroy, a later
 * record creates everything again.
 */
#include "PathDebugOverlay.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "Graphics/OverlayPipeline.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Scenes/SceneInstanceTransforms.hpp"
#include "Tessaline/RibbonGLSL.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/** @brief The blocks both stages start with: the point buffer (vertex stage only) and the push constants. */
		constexpr auto PointBlock{
			"layout(std430, set = 0, binding = 0) readonly buffer PathPoints {\n"
			"\tmat4 view;\n"
			"\tmat4 projection;\n"
			"\tvec4 eye;\n"
			"\tvec4 viewport;\n"
			"\tvec4 pathPoints[];\n"
			"} ubPathPoints;\n"};

		constexpr auto PushConstantBlock{
			"layout(push_constant) uniform PushConstants {\n"
			"\tuvec4 span;\n"
			"\tvec4 style;\n"
			"\tvec4 color;\n"
			"\tvec4 flags;\n"
			"} pc;\n"};

		/** @brief The push constants of one path, as the block lays them out. */
		struct PathConstants
		{
			// The first point and the point count, counted in points and not in floats, then two
			// zeros.
			std::array< uint32_t, 4 > span{};
			std::array< float, 4 > style{};
			std::array< float, 4 > color{};
			// Left at zero for every path drawn here.
			std::array< float, 4 > flags{};
		};

		// Four vectors of 16 bytes make 64. The pipeline layout's range and the push both use
		// PushConstantBytes, so a field added here without the constant following stops the build.
		static_assert(sizeof(PathConstants) == PathDebugOverlay::PushConstantBytes);

		// The layout's range and the push command share this mask, since Vulkan wants a push to
		// name every stage of the range it touches.
		constexpr VkShaderStageFlags PushStages{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT};

		void
		appendVector (std::vector< float > & data, const float * values, size_t count)
		{
			data.insert(data.end(), values, values + count);
		}
	}

	// Only stores the shader sources and names. No device object is made until record needs one.
	PathDebugOverlay::PathDebugOverlay (Renderer & renderer) noexcept
		: m_renderer{renderer},
		  m_pipeline{TracerTag, "PathDebugOverlay", "overlay", {"PathDebugOverlayVS", vertexShaderSource(), "PathDebugOverlayFS", fragmentShaderSource()}}
	{

	}

	PathDebugOverlay::~PathDebugOverlay ()
	{
		this->destroy();
	}

	// Undoes the sRGB curve, with a straight segment near black and a power above it: 0.04 gives
	// about 0.0031 and 0.5 gives about 0.214.
	float
	PathDebugOverlay::srgbToLinear (float channel) noexcept
	{
		return channel <= 0.04045F ? channel / 12.92F : std::pow((channel + 0.055F) / 1.055F, 2.4F);
	}

	// The points are already in world space, hence the identity matrix given to pathCorner. The
	// corner is chosen from gl_VertexIndex alone, as there are no vertex attributes, and only then
	// goes through view and projection.
	std::string
	PathDebugOverlay::vertexShaderSource ()
	{
		return std::string{"#version 450\n"} + PointBlock + PushConstantBlock + Tessaline::PathGLSL::rawFunctions() +
			"layout(location = 0) out vec4 vCoordinates;\n"
			"void main () {\n"
			"\tvec4 coordinates;\n"
			"\tconst vec3 corner = pathCorner(mat4(1.0), pc.span, gl_VertexIndex, false, pc.style, vec4(0.0), ubPathPoints.eye.xyz, ubPathPoints.view,"
			" ubPathPoints.projection, ubPathPoints.viewport.xy, coordinates);\n"
			"\tvCoordinates = coordinates;\n"
			"\tgl_Position = ubPathPoints.projection * ubPathPoints.view * vec4(corner, 1.0);\n"
			"}\n";
	}

	std::string
	PathDebugOverlay::fragmentShaderSource ()
	{
		/* The point buffer is bound for the vertex stage only: the fragment stage does not declare it. */
		return std::string{"#version 450\n"} + PushConstantBlock +
			"layout(location = 0) in vec4 vCoordinates;\n"
			"layout(location = 0) out vec4 outColor;\n"
			"void main () {\n" + Tessaline::PathGLSL::roundDiscard("vCoordinates", "pc.style") +
			"\toutColor = pc.color;\n}\n";
	}

	// Creates what does not depend on a render pass. The created flag is set last, so after a
	// failure the next record tries again.
	bool
	PathDebugOverlay::createSharedResources ()
	{
		auto & layoutManager = m_renderer.layoutManager();

		// The layout manager keeps layouts by name, so one that is already registered is reused
		// rather than declared twice.
		if ( layoutManager.getDescriptorSetLayout(LayoutName) == nullptr )
		{
			auto layout = layoutManager.prepareNewDescriptorSetLayout(LayoutName);

			if ( layout == nullptr
				|| !layout->declare(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr})
				|| !layoutManager.createDescriptorSetLayout(layout) )
			{
				TraceError{TracerTag} << "Unable to create the descriptor set layout !";

				return false;
			}
		}

		m_descriptorSetLayout = layoutManager.getDescriptorSetLayout(LayoutName);

		if ( m_descriptorSetLayout == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the descriptor set layout !";

			return false;
		}

		// Each frame index gets its own buffer and descriptor set, so the points of one frame are
		// not written over those another frame may still be reading.
		if ( !IndirectPostProcessEffect::createPerFrameStorageBuffers(m_renderer, InitialBufferBytes, m_descriptorSetLayout, 0, m_pointBuffers, m_descriptorSets, TracerTag, "PathDebugPoints") )
		{
			return false;
		}

		m_pipelineLayout = layoutManager.getPipelineLayout({m_descriptorSetLayout}, {VkPushConstantRange{PushStages, 0, PushConstantBytes}});

		if ( m_pipelineLayout == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the pipeline layout !";

			return false;
		}

		m_created = true;

		return true;
	}

	// Writes the data from offset 0 of the frame's buffer, replacing what it held, and first swaps
	// in a larger buffer when the data does not fit.
	bool
	PathDebugOverlay::upload (uint32_t frameIndex, const std::vector< float > & data)
	{
		auto & buffer = m_pointBuffers[frameIndex];
		const auto bytes = static_cast< VkDeviceSize >(data.size() * sizeof(float));

		if ( buffer->bytes() < bytes )
		{
			auto size = buffer->bytes();

			// Doubling keeps regrowth rare: a buffer of 1024 bytes asked for 5000 goes through
			// 2048 and 4096 to 8192.
			while ( size < bytes )
			{
				size *= 2;
			}

			auto grown = std::make_unique< Vulkan::ShaderStorageBufferObject >(m_renderer.device(), size, true);

			if ( !grown->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to grow a point buffer !";

				return false;
			}

			// The old buffer may still be read by submitted work, so it is retired. The move
			// empties the slot, which the next line fills with the larger one.
			m_renderer.deferredDestructor().retireObject(std::move(buffer));
			buffer = std::move(grown);

			// The descriptor set still points at the retired buffer until this write.
			if ( !m_descriptorSets[frameIndex]->writeStorageBuffer(0, buffer->descriptorInfo()) )
			{
				return false;
			}
		}

		auto * target = buffer->mapMemory(0, bytes);

		if ( target == nullptr )
		{
			return false;
		}

		std::memcpy(target, data.data(), bytes);
		buffer->unmapMemory(0, bytes);

		return true;
	}

	// Turns the scene's staged paths into the overlay's own and passes the whole point array
	// along, because each first point is an index into that array.
	void
	PathDebugOverlay::record (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Framebuffer & framebuffer, uint32_t width, uint32_t height,
		const Scenes::SceneInstanceTransforms & transforms, const ViewMatricesInterface & viewMatrices, uint32_t readStateIndex, bool linearColours)
	{
		const auto & staged = transforms.debugPaths();

		if ( staged.empty() )
		{
			return;
		}

		std::vector< Path > paths;
		paths.reserve(staged.size());

		for ( const auto & path : staged )
		{
			paths.push_back({path.firstPoint, path.pointCount, path.color, path.style});
		}

		this->record(commandBuffer, framebuffer, width, height, paths, transforms.debugPathPoints(), viewMatrices, readStateIndex, linearColours);
	}

	void
	PathDebugOverlay::record (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Framebuffer & framebuffer, uint32_t width, uint32_t height,
		std::span< const Path > paths, std::span< const Vector4 > points, const ViewMatricesInterface & viewMatrices, uint32_t readStateIndex, bool linearColours)
	{
		if ( width == 0 || height == 0 || paths.empty() )
		{
			return;
		}

		// This comes before the pipeline is prepared, which needs the pipeline layout created
		// here.
		if ( !m_created && !this->createSharedResources() )
		{
			return;
		}

		const auto * pipeline = m_pipeline.prepare(m_renderer, framebuffer, width, height, m_pipelineLayout);

		if ( pipeline == nullptr )
		{
			return;
		}

		/* The head, then every point twice (now and one frame earlier: the same point). */
		m_uploadData.clear();
		// The head is 16 + 16 + 4 + 4 = 40 floats and each point adds two vectors of 4. Three
		// points make 64 floats, or 256 bytes.
		m_uploadData.reserve(40 + 8 * points.size());
		appendVector(m_uploadData, viewMatrices.viewMatrix(readStateIndex, false, 0).data(), 16);
		// The projection without jitter keeps the paths steady from one frame to the next.
		appendVector(m_uploadData, viewMatrices.unjitteredProjectionMatrix(readStateIndex).data(), 16);
		const auto & eye = viewMatrices.position(readStateIndex);
		m_uploadData.insert(m_uploadData.end(), {eye[0], eye[1], eye[2], 1.0F, static_cast< float >(width), static_cast< float >(height), 0.0F, 0.0F});

		// Point i lands in pathPoints[2i] and pathPoints[2i + 1], so point 3 fills elements 6 and
		// 7.
		for ( const auto & point : points )
		{
			appendVector(m_uploadData, point.data(), 4);
			appendVector(m_uploadData, point.data(), 4);
		}

		// The remainder keeps the index inside the buffers: with 2 of them, frame index 5 uses
		// buffer 1. The descriptor set bound below must use the same index as the upload.
		const auto frameIndex = m_renderer.currentFrameIndex() % static_cast< uint32_t >(m_pointBuffers.size());

		if ( !this->upload(frameIndex, m_uploadData) )
		{
			TraceError{TracerTag} << "Unable to upload the debug paths !";

			return;
		}

		// Both states are dynamic in the pipeline, so they have to be set in this command buffer
		// before the first draw.
		const VkViewport viewport{0.0F, 0.0F, static_cast< float >(width), static_cast< float >(height), 0.0F, 1.0F};
		const VkRect2D scissor{{0, 0}, {width, height}};

		commandBuffer.bind(*pipeline);
		vkCmdSetViewport(commandBuffer.handle(), 0, 1, &viewport);
		vkCmdSetScissor(commandBuffer.handle(), 0, 1, &scissor);
		commandBuffer.bind(*m_descriptorSets[frameIndex], *m_pipelineLayout, VK_PIPELINE_BIND_POINT_GRAPHICS, 0);

		for ( const auto & path : paths )
		{
			/* Fewer than two points make no segment: nothing to draw, and no fault of the staging. */
			if ( path.pointCount < 2 )
			{
				if ( !m_shortPathTraced )
				{
					TraceWarning{TracerTag} << "A debug path of " << path.pointCount << " point(s) is skipped: a path needs at least 2 (reported once).";
					// The flag outlives this call, so a path that stays too short does not fill
					// the log every frame.
					m_shortPathTraced = true;
				}

				continue;
			}

			/* A path whose run goes past the staged points would read past the buffer's points. */
			if ( static_cast< uint64_t >(path.firstPoint) + path.pointCount > points.size() )
			{
				// The sum is taken in 64 bits so that it cannot wrap: first point 4294967295 with
				// 2 points gives 4294967297, not 1. A run ending exactly at the last point passes:
				// 8 + 4 is accepted with 12 points and skipped with 10.
				if ( !m_pastPointsTraced )
				{
					TraceError{TracerTag} << "A debug path of " << path.pointCount << " points from point " << path.firstPoint << " lies past the " << points.size()
						<< " staged points: it is skipped (reported once).";
					m_pastPointsTraced = true;
				}

				continue;
			}

			PathConstants constants{};
			constants.span = {path.firstPoint, path.pointCount, 0, 0};
			std::copy_n(path.style.data(), 4, constants.style.begin());
			std::copy_n(path.color.data(), 4, constants.color.begin());

			if ( linearColours )
			{
				// Alpha, the fourth value, is a blend weight and stays as it is.
				for ( size_t channel = 0; channel < 3; ++channel )
				{
					constants.color[channel] = srgbToLinear(constants.color[channel]);
				}
			}

			commandBuffer.pushConstants(*m_pipelineLayout, PushStages, 0, PushConstantBytes, &constants);
			commandBuffer.draw(vertexCount(path.pointCount), 1, 0, 0);
		}
	}

	// Gives the buffer's full size, which may exceed the bytes last uploaded, and 0 for an index
	// out of range or when no buffers exist.
	uint64_t
	PathDebugOverlay::pointBufferBytes (uint32_t frameIndex) const noexcept
	{
		return frameIndex < m_pointBuffers.size() && m_pointBuffers[frameIndex] != nullptr ? m_pointBuffers[frameIndex]->bytes() : 0;
	}

	// Releases everything at once without the deferred destructor, so the device must have
	// finished with these objects. The flags for warnings already reported are kept.
	void
	PathDebugOverlay::destroy () noexcept
	{
		m_pipeline.reset();
		m_pipelineLayout.reset();
		m_descriptorSets.clear();
		m_pointBuffers.clear();
		m_descriptorSetLayout.reset();
		m_created = false;
	}
}
