/*
 * Turns images given by a test into sampled GPU textures, records passes over them into output
 * targets, and reads the results back for comparison with CPU references. The inputs are rounded
 * to their texel formats first, so the values the CPU works from are those the GPU samples.
 * Binding numbers tie the code together: the order in which uploads are prepared is the order of
 * the textures, the descriptor bindings and the GLSL declarations. A test sets its inputs, then
 * makes a pass over their set layout, then draws; teardown releases passes, outputs and inputs
 * before the renderer. Stored references are either compared with a fresh computation or rewritten
 * from it, depending on an environment variable.
 */
#include "Support/EffectDrawing.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Graphics/Renderer.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/PortableFloatMap.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

namespace Ovl::Tests::Offscreen
{
	namespace
	{
		constexpr size_t RGBA{4};

		/** @brief The image rounded to the values an RGBA16F or RGBA8 texel holds. */
		FloatImage
		roundedTo (FloatImage image, VkFormat format)
		{
			for ( auto & value : image.data() )
			{
				// Goes to the texel value and back, so a CPU reference sees the same loss as the
				// shader. For RGBA8, 0.25 is 63.75 steps, goes to step 64 and comes back as 64 /
				// 255, about 0.25098; for a half, 0.1 comes back as about 0.0999756. Any format
				// other than RGBA8 takes the half path, and prepareUploads() later refuses colour
				// formats that are neither.
				value = format == VK_FORMAT_R8G8B8A8_UNORM ? static_cast< float >(toStep(value)) / 255.0F : halfToFloat(floatToHalf(value));
			}

			return image;
		}

		/** @brief The values as 16-bit floats. */
		std::vector< uint8_t >
		halfBytes (const std::vector< float > & values)
		{
			std::vector< uint8_t > bytes(values.size() * sizeof(uint16_t));

			for ( size_t index = 0; index < values.size(); ++index )
			{
				const auto half = floatToHalf(values[index]);
				// Copied byte by byte in the host's order, since the staging buffer takes plain
				// bytes; value i lands at byte 2 * i.
				std::memcpy(bytes.data() + index * sizeof(half), &half, sizeof(half));
			}

			return bytes;
		}

		/** @brief The bytes of an RGBA image in an RGBA16F or RGBA8 texel format. */
		std::vector< uint8_t >
		texelBytes (const FloatImage & image, VkFormat format)
		{
			const auto & values = image.data();

			if ( format == VK_FORMAT_R8G8B8A8_UNORM )
			{
				// One byte a value here, against two for halves, so a 4 x 4 RGBA image gives 64
				// bytes instead of 128.
				std::vector< uint8_t > bytes(values.size());
				std::ranges::transform(values, bytes.begin(), toStep);

				return bytes;
			}

			return halfBytes(values);
		}

		/** @brief Whether an image is RGBA of that size. */
		bool
		isRGBA (const FloatImage & image, uint32_t width, uint32_t height)
		{
			return image.isValid() && image.channelMode() == Base::PixelFactory::ChannelMode::RGBA && image.width() == width && image.height() == height;
		}
	}

	EffectInputImages
	asUploaded (const EffectInputImages & images)
	{
		// The copy carries over what needs no rounding: the depth, the formats and the volume's
		// size. Only the colour, the normals and the volume values are replaced below.
		auto values = images;
		values.color = roundedTo(images.color, images.colorFormat);
		values.normals = roundedTo(images.normals, EffectInputs::NormalsFormat);
		std::ranges::transform(values.volume, values.volume.begin(), [] (float value) { return halfToFloat(floatToHalf(value)); });

		return values;
	}

	// The binding numbers are written out in the text, so they must be changed together with
	// ColorBinding, DepthBinding, NormalsBinding and the order of prepareUploads().
	const char * const EffectInputs::Declarations{R"(layout(set = 0, binding = 0) uniform sampler2D uColor;
layout(set = 0, binding = 1) uniform sampler2D uDepth;
layout(set = 0, binding = 2) uniform sampler2D uNormals;
)"};

	// For shaders run over inputs that have a volume; without one the set layout has no binding 3.
	const char * const EffectInputs::VolumeDeclaration{"layout(set = 0, binding = 3) uniform sampler3D uVolume;\n"};

	// The device is kept as a shared pointer so that the destructor can still wait on it. From
	// here on only the rounded values are known; the images as given are not kept.
	EffectInputs::EffectInputs (Graphics::Renderer & renderer, const EffectInputImages & images)
		: m_renderer{renderer}, m_device{renderer.device()}, m_values{asUploaded(images)}
	{

	}

	EffectInputs::~EffectInputs ()
	{
		if ( m_device != nullptr )
		{
			// Submitted work may still read these textures, so nothing is released until the
			// device is idle.
			m_device->waitIdle("EffectInputs");
		}

		// The set refers to the views and samplers of the textures, so it goes first.
		m_descriptorSet.reset();

		for ( auto & texture : m_textures )
		{
			texture.reset();
		}
	}

	bool
	EffectInputs::create (const std::shared_ptr< Vulkan::CommandPool > & pool, Vulkan::Queue & queue)
	{
		std::vector< Upload > uploads;

		if ( !this->prepareUploads(uploads) )
		{
			return false;
		}

		// Every slot exists, still null, before makeTexture() fills it by binding number. A
		// failure part way leaves null slots behind, which is why the accessors need a successful
		// create().
		m_textures.resize(uploads.size());
		// The staging buffers must live until the copies have run on the device. submitAndWait()
		// returns after that, so they can be freed when this function ends.
		std::vector< std::unique_ptr< Vulkan::Buffer > > staging(uploads.size());

		for ( uint32_t binding = 0; binding < uploads.size(); ++binding )
		{
			if ( !this->makeTexture(binding, uploads[binding], staging[binding]) )
			{
				return false;
			}
		}

		/* Each image from nothing to the copy's destination, filled, then made readable by fragment stages. */
		const bool uploaded = submitAndWait(pool, queue, [&] (const Vulkan::CommandBuffer & commandBuffer) {
			for ( uint32_t binding = 0; binding < uploads.size(); ++binding )
			{
				const auto & image = *m_textures[binding]->image();
				// One mip level and one layer, also for the volume: the slices of a 3D image are
				// its depth, not layers.
				const VkImageSubresourceRange range{uploads[binding].aspect, 0, 1, 0, 1};

				// Starting from the undefined layout discards whatever the image held, which is
				// fine because the copy writes all of its texels.
				commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image.handle(), 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range},
					VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);

				// The zeroed row length and image height tell Vulkan that the texels are tightly
				// packed, as prepareUploads() lays them out; the zero offsets start the copy at
				// the first texel.
				VkBufferImageCopy region{};
				region.imageSubresource = {uploads[binding].aspect, 0, 0, 1};
				region.imageExtent = uploads[binding].extent;
				commandBuffer.copyBufferToImage(*staging[binding], image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, {&region, 1});

				// Makes the copied texels visible to fragment shader reads and moves the image to
				// the layout it is sampled in. Another shader stage reading these inputs would
				// need its own stage in this barrier.
				commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image.handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, range},
					VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
			}
		});

		if ( !uploaded )
		{
			return false;
		}

		for ( const auto & texture : m_textures )
		{
			// The barriers were recorded on raw image handles, so the layout tracked by the image
			// object is brought in line here, once the transitions have really run.
			// drawOwnTarget() relies on that tracked layout when it reads an image back.
			texture->image()->setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		}

		return this->makeDescriptorSet();
	}

	bool
	EffectInputs::prepareUploads (std::vector< Upload > & uploads) const
	{
		// The colour's size is the one the normals and the depth are measured against.
		const auto width = m_values.color.width();
		const auto height = m_values.color.height();

		// The product is computed as size_t because 32 bits could wrap: 65536 x 65536 would give 0
		// and match an empty depth list.
		if ( width == 0 || !isRGBA(m_values.color, width, height) || !isRGBA(m_values.normals, width, height) || m_values.depth.size() != static_cast< size_t >(width) * height )
		{
			ADD_FAILURE() << "the inputs are not three images of one size: colour " << m_values.color.width() << "x" << m_values.color.height() << " with " << m_values.color.channelCount()
				<< " channels, normals " << m_values.normals.width() << "x" << m_values.normals.height() << " with " << m_values.normals.channelCount() << " channels, " << m_values.depth.size() << " depths";

			return false;
		}

		if ( m_values.colorFormat != VK_FORMAT_R16G16B16A16_SFLOAT && m_values.colorFormat != VK_FORMAT_R8G8B8A8_UNORM )
		{
			ADD_FAILURE() << "the colour is uploaded as RGBA16F or RGBA8, not as format " << static_cast< int >(m_values.colorFormat);

			return false;
		}

		/* A copy into a 32-bit float depth image keeps the values of the depth range only. */
		if ( const auto outside = std::ranges::find_if(m_values.depth, [] (float depth) { return !(depth >= 0.0F && depth <= 1.0F); }); outside != m_values.depth.end() )
		{
			// The condition is written as a negated range test so that a NaN, which fails both
			// comparisons, is refused too. The texel number counts along the rows: in an image 4
			// wide, texel 6 is column 2 of row 1.
			ADD_FAILURE() << "depth " << *outside << " (texel " << std::distance(m_values.depth.begin(), outside) << ") lies outside 0 to 1";

			return false;
		}

		std::vector< uint8_t > depthBytes(m_values.depth.size() * sizeof(float));
		std::memcpy(depthBytes.data(), m_values.depth.data(), depthBytes.size());

		const auto & size = m_values.volumeSize;
		// A zero in any dimension makes this 0, and the volume must then be empty. A size of 4 x 4
		// x 4 gives 64 texels and asks for 256 values.
		const auto volumeTexels = static_cast< size_t >(size[0]) * size[1] * size[2];

		if ( m_values.volume.size() != volumeTexels * RGBA )
		{
			ADD_FAILURE() << "the volume holds " << m_values.volume.size() << " values, not the " << volumeTexels * RGBA << " of its size";

			return false;
		}

		const VkExtent3D extent{width, height, 1};
		// The position in the list becomes the binding number, so these three stay in the order
		// colour, depth, normals. The values were already rounded by the constructor and convert
		// again without further change: 64 / 255 gives byte 64 once more.
		uploads.push_back({m_values.colorFormat, VK_IMAGE_ASPECT_COLOR_BIT, true, texelBytes(m_values.color, m_values.colorFormat), extent});
		uploads.push_back({DepthFormat, VK_IMAGE_ASPECT_DEPTH_BIT, false, std::move(depthBytes), extent});
		uploads.push_back({NormalsFormat, VK_IMAGE_ASPECT_COLOR_BIT, false, texelBytes(m_values.normals, NormalsFormat), extent});

		if ( volumeTexels > 0 )
		{
			// With three uploads already in the list, this one gets index 3, which is
			// VolumeBinding.
			uploads.push_back({VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_ASPECT_COLOR_BIT, true, halfBytes(m_values.volume), {size[0], size[1], size[2]}, true});
		}

		return true;
	}

	bool
	EffectInputs::makeTexture (uint32_t binding, const Upload & upload, std::unique_ptr< Vulkan::Buffer > & staging)
	{
		// The transfer-destination usage is for the upload; the transfer-source usage lets an
		// input be copied out again, for example to read it back.
		auto image = std::make_shared< Vulkan::Image >(m_device, upload.volume ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D, upload.format, upload.extent,
			VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
		auto view = std::make_shared< Vulkan::ImageView >(image, upload.volume ? VK_IMAGE_VIEW_TYPE_3D : VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{upload.aspect, 0, 1, 0, 1});
		const bool linear = upload.linear;
		// The identifier differs with the filter, so the two sampler configurations never go by
		// the same name. The volume, uploaded as linear, shares the colour's sampler.
		auto sampler = m_renderer.getSampler(linear ? "EffectInputsLinear" : "EffectInputsNearest", [linear] (Settings &, VkSamplerCreateInfo & info) {
			info.magFilter = linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
			info.minFilter = info.magFilter;
			info.mipmapMode = linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
			info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			info.anisotropyEnable = VK_FALSE;
			info.compareEnable = VK_FALSE;
			info.minLod = 0.0F;
			info.maxLod = 1.0F;
		});

		staging = std::make_unique< Vulkan::Buffer >(m_device, 0, upload.bytes.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);

		// The order matters, as evaluation stops at the first failure: the view needs the created
		// image, and the buffer must exist before bytes are written into it.
		if ( !image->createOnHardware() || !view->createOnHardware() || sampler == nullptr || !staging->createOnHardware() || !staging->writeData(upload.bytes) )
		{
			ADD_FAILURE() << "unable to make input " << binding << " (its image, view, sampler or staging buffer)";

			return false;
		}

		// The texture takes over the image, view and sampler. The staging buffer stays with the
		// caller, because the copy out of it is only recorded later.
		m_textures[binding] = std::make_unique< TextureDouble >(std::move(image), std::move(view), std::move(sampler));

		return true;
	}

	bool
	EffectInputs::makeDescriptorSet ()
	{
		auto & layoutManager = m_renderer.layoutManager();
		/* With a volume the set has a fourth binding, hence a layout of its own. */
		const auto * layoutName = m_textures.size() > VolumeBinding ? "EffectInputsVolume" : "EffectInputs";
		// The layout is looked up by name and declared only when absent, so successive inputs can
		// share it. This holds only while one name always means the same bindings: three textures
		// give "EffectInputs", four give "EffectInputsVolume".
		m_descriptorSetLayout = layoutManager.getDescriptorSetLayout(layoutName);

		if ( m_descriptorSetLayout == nullptr )
		{
			m_descriptorSetLayout = layoutManager.prepareNewDescriptorSetLayout(layoutName);

			for ( uint32_t binding = 0; binding < m_textures.size(); ++binding )
			{
				// The bindings are visible to the fragment stage only; a vertex or compute shader
				// cannot read them through this layout.
				m_descriptorSetLayout->declare(VkDescriptorSetLayoutBinding{binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
			}

			if ( !layoutManager.createDescriptorSetLayout(m_descriptorSetLayout) )
			{
				ADD_FAILURE() << "unable to create the layout of the inputs' set";

				return false;
			}
		}

		m_descriptorSet = std::make_unique< Vulkan::DescriptorSet >(m_renderer.descriptorPool(), m_descriptorSetLayout);

		if ( !m_descriptorSet->create() )
		{
			ADD_FAILURE() << "unable to allocate the inputs' set";

			return false;
		}

		for ( uint32_t binding = 0; binding < m_textures.size(); ++binding )
		{
			// The index into the textures is the binding number, the same pairing the uploads were
			// made with.
			if ( !m_descriptorSet->writeCombinedImageSampler(binding, *m_textures[binding]) )
			{
				ADD_FAILURE() << "unable to bind input " << binding;

				return false;
			}
		}

		return true;
	}

	// Vertices 0, 1 and 2 get vUV (0, 0), (2, 0) and (0, 2), hence positions (-1, -1), (3, -1) and
	// (-1, 3). The triangle reaches past the target on two sides, and clipping leaves exactly the
	// target with vUV from 0 to 1. Vulkan's y axis points down, so (0, 0) is the top-left corner.
	const char * const FullscreenPass::VertexSource{R"(#version 450
layout(location = 0) out vec2 vUV;
void main ()
{
	vUV = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
	gl_Position = vec4(vUV * 2.0 - 1.0, 0.0, 1.0);
}
)"};

	FullscreenPass::FullscreenPass (std::shared_ptr< Vulkan::Device > device, std::shared_ptr< Vulkan::DescriptorSetLayout > inputLayout, std::string fragmentSource)
		: m_device{std::move(device)}, m_inputLayout{std::move(inputLayout)}, m_fragmentSource{std::move(fragmentSource)}
	{

	}

	FullscreenPass::~FullscreenPass ()
	{
		if ( m_device != nullptr )
		{
			// A submitted command buffer may still use the pipelines, so the device has to be idle
			// before they go.
			m_device->waitIdle("FullscreenPass");
		}

		m_pipelines.clear();
		m_layout.reset();
		m_modules.clear();
	}

	bool
	FullscreenPass::create ()
	{
		// Compiles the vertex stage, then the fragment stage, and stops at the first that fails.
		// The pipelines themselves wait for record(), since they depend on the target's render
		// pass.
		for ( const auto & [stage, source] : {std::pair{ShaderStage::Vertex, std::string_view{VertexSource}}, std::pair{ShaderStage::Fragment, std::string_view{m_fragmentSource}}} )
		{
			auto module = compileModule(m_device, stage, source);

			if ( module == nullptr )
			{
				return false;
			}

			m_modules.emplace_back(std::move(module));
		}

		// The inputs' layout is the only one, so it is set 0, as the GLSL declarations expect.
		// There are no push constants: a test writes its parameters into the fragment source.
		m_layout = std::make_shared< Vulkan::PipelineLayout >(m_device, "FullscreenPass", Vulkan::PipelineLayout::SetLayouts{m_inputLayout}, Vulkan::PipelineLayout::PushConstantRanges{});

		if ( !m_layout->createOnHardware() )
		{
			ADD_FAILURE() << "unable to create the pipeline layout of the fullscreen pass";

			return false;
		}

		return true;
	}

	void
	FullscreenPass::record (const Vulkan::CommandBuffer & commandBuffer, const EffectInputs & inputs, const Target & target) const
	{
		// The render pass's address is the key of the pipeline cache, so a target must stay alive
		// as long as this pass may be recorded into it.
		const auto * renderPass = target.renderPass().get();
		auto found = std::ranges::find_if(m_pipelines, [renderPass] (const auto & entry) { return entry.first == renderPass; });

		if ( found == m_pipelines.end() )
		{
			auto pipeline = makeIndexedPipeline(m_device, m_modules, target.framebuffer(), m_layout, 1, VK_COMPARE_OP_ALWAYS);

			// Checked before the target's pass is begun, so a failure leaves no open render pass
			// in the command buffer.
			if ( pipeline == nullptr || !pipeline->isCreated() )
			{
				ADD_FAILURE() << "unable to make the fullscreen pipeline for the target";

				return;
			}

			// Adding an entry can move the vector's storage, so the iterator is taken anew from
			// emplace().
			found = m_pipelines.emplace(m_pipelines.end(), renderPass, std::move(pipeline));
		}

		target.beginPass(commandBuffer, {0.0F, 0.0F, 0.0F, 0.0F});
		commandBuffer.bind(*found->second);
		target.renderTarget()->setViewport(commandBuffer);
		// Bound at set 0 with this pass's own pipeline layout, so the inputs' set must have been
		// made from a layout defined the same way.
		commandBuffer.bind(inputs.descriptorSet(), *m_layout, VK_PIPELINE_BIND_POINT_GRAPHICS, 0);
		commandBuffer.draw(3, 1, 0, 0);
		target.endPass(commandBuffer);
	}

	void
	EffectTest::TearDown ()
	{
		// The device is null when the setup did not get as far as making one.
		if ( m_device != nullptr )
		{
			m_device->waitIdle("EffectTest");
		}

		/* Every wrapper goes before the renderer. */
		m_passes.clear();
		// The passes went just before, since their pipelines were made for the render passes of
		// these targets.
		m_outputs.clear();
		m_inputs.reset();

		RendererTest::TearDown();
	}

	void
	EffectTest::setInputs (const EffectInputImages & images)
	{
		// Replaces and releases earlier inputs. A pass made over inputs without a volume has the
		// three-binding layout, so it must be made again when the new inputs have one, and the
		// other way round.
		m_inputs = std::make_unique< EffectInputs >(this->renderer(), images);
		// A failed ASSERT leaves only this function; the test body goes on unless it checks
		// HasFatalFailure().
		ASSERT_TRUE(m_inputs->create(m_pool, m_offscreen->queue()));
		ASSERT_EQ(m_inputs->width(), m_offscreen->width());
		ASSERT_EQ(m_inputs->height(), m_offscreen->height());
	}

	EffectRecorder
	EffectTest::fullscreenPass (const std::string & fragmentSource)
	{
		if ( m_inputs == nullptr )
		{
			ADD_FAILURE() << "the inputs are set before a pass is made over them";

			return {};
		}

		auto pass = std::make_shared< FullscreenPass >(m_device, m_inputs->descriptorSetLayout(), fragmentSource);

		if ( !pass->create() )
		{
			return {};
		}

		m_passes.emplace_back(pass);

		// The recording shares ownership of the pass, so a copy that outlives the test body would
		// keep the pass alive past TearDown().
		return [pass] (const Vulkan::CommandBuffer & commandBuffer, const EffectInputs & inputs, const Target & target) {
			pass->record(commandBuffer, inputs, target);
		};
	}

	const Target *
	EffectTest::output (VkFormat format)
	{
		if ( format == VK_FORMAT_R8G8B8A8_UNORM )
		{
			// The harness's own target serves as the RGBA8 output; only other formats get a target
			// in m_outputs.
			return m_offscreen.get();
		}

		for ( const auto & target : m_outputs )
		{
			if ( target->colorFormat() == format )
			{
				return target.get();
			}
		}

		// Made with the suite's size, which setInputs() also demands of the inputs, so input and
		// output texels match one to one.
		auto target = std::make_unique< Target >(m_pool, m_offscreen->queue(), m_offscreen->width(), m_offscreen->height(), false, format);

		if ( !target->create() )
		{
			return nullptr;
		}

		// The vector holds pointers, so a target stays where it is when later formats are added
		// and the returned pointer remains valid until TearDown().
		return m_outputs.emplace_back(std::move(target)).get();
	}

	bool
	EffectTest::run (const Target & target, const EffectRecorder & record)
	{
		// An empty recording is what fullscreenPass() returns on failure, so a shader that did not
		// compile ends here instead of calling an empty function.
		if ( m_inputs == nullptr || !record )
		{
			ADD_FAILURE() << "no inputs or no recording to run";

			return false;
		}

		return submitAndWait(m_pool, target.queue(), [&] (const Vulkan::CommandBuffer & commandBuffer) {
			record(commandBuffer, *m_inputs, target);
		});
	}

	FloatImage
	EffectTest::drawFloats (VkFormat outputFormat, const EffectRecorder & record)
	{
		if ( outputFormat != VK_FORMAT_R16G16B16A16_SFLOAT && outputFormat != VK_FORMAT_R32G32B32A32_SFLOAT )
		{
			ADD_FAILURE() << "a float output is RGBA16F or RGBA32F, not format " << static_cast< int >(outputFormat);

			return {};
		}

		const auto * target = this->output(outputFormat);

		// The read-back happens only after the recording has run; otherwise the caller gets an
		// empty image.
		return target != nullptr && this->run(*target, record) ? target->readBackFloats() : FloatImage{};
	}

	Image
	EffectTest::drawBytes (const EffectRecorder & record)
	{
		const auto * target = this->output(VK_FORMAT_R8G8B8A8_UNORM);

		return target != nullptr && this->run(*target, record) ? target->readBack() : Image{};
	}

	FloatImage
	EffectTest::drawOwnTarget (const OwnTargetRecorder & record)
	{
		if ( m_inputs == nullptr || !record )
		{
			ADD_FAILURE() << "no inputs or no recording to run";

			return {};
		}

		const Vulkan::TextureInterface * drawn = nullptr;
		const bool ran = submitAndWait(m_pool, m_offscreen->queue(), [&] (const Vulkan::CommandBuffer & commandBuffer) {
			// Only the address is kept, so the texture must belong to the effect and outlive the
			// submission; a temporary would be gone by the read-back.
			drawn = &record(commandBuffer, *m_inputs);
		});

		// Testing the submission first matters: if the recording was never called, drawn is still
		// null and must not be followed.
		if ( !ran || drawn->image() == nullptr )
		{
			ADD_FAILURE() << "the effect's recording did not run or gave no image";

			return {};
		}

		return readFloatImage(m_pool, m_offscreen->queue(), *drawn->image(), drawn->image()->currentLayout());
	}

	std::filesystem::path
	referencePath (const std::filesystem::path & relative)
	{
		// The folder is fixed at compile time. An absolute argument would replace it, as the path
		// operator does, so paths are given relative.
		return std::filesystem::path{OVALIS_TEST_SOURCE_DIR} / relative;
	}

	FloatImage
	loadReference (const std::filesystem::path & relative)
	{
		const auto path = referencePath(relative);
		std::ifstream file{path, std::ios::binary};

		if ( !file )
		{
			ADD_FAILURE() << "no stored reference " << path;

			return {};
		}

		// Read whole and in binary mode, so that no byte of the float data is altered by newline
		// translation.
		const std::string bytes{std::istreambuf_iterator< char >{file}, std::istreambuf_iterator< char >{}};
		std::string problem;
		auto image = decodePFM(bytes, problem);

		if ( !image.isValid() )
		{
			ADD_FAILURE() << "the stored reference " << path << " cannot be read: " << problem;
		}

		return image;
	}

	::testing::AssertionResult
	storedReferenceIsCurrent (const std::filesystem::path & relative, const FloatImage & computed)
	{
		const auto path = referencePath(relative);

		// Only emptiness is tested, so a value of "0" also rewrites the files; unset the variable
		// to compare.
		if ( const char * write = std::getenv(WriteReferencesVariable); write != nullptr && *write != '\0' )
		{
			const auto bytes = encodePFM(computed);
			std::ofstream file{path, std::ios::binary | std::ios::trunc};

			if ( bytes.empty() || !file.write(bytes.data(), static_cast< std::streamsize >(bytes.size())) )
			{
				return ::testing::AssertionFailure() << "unable to write the stored reference " << path;
			}

			// Returns without comparing, so a run that writes references checks nothing against
			// the earlier ones.
			return ::testing::AssertionSuccess() << "wrote " << path;
		}

		// loadReference() records a test failure of its own, so a missing file fails the test even
		// if the returned result is ignored.
		const auto stored = loadReference(relative);

		if ( !stored.isValid() )
		{
			return ::testing::AssertionFailure() << "the stored reference " << path << " is missing; run the test with " << WriteReferencesVariable << "=1 to write it";
		}

		// Three channels are compared because the file holds no alpha: the loaded image has alpha
		// 1 whatever the computation gave. At a value of 2.0 the relative tolerance allows a
		// difference of about 0.000002.
		auto result = matchesReference(stored, computed, {.absolute = 0.0F, .relative = 1e-6F, .texelsOut = 0, .channels = 3}, "stored");

		if ( !result )
		{
			result << "\n  the stored reference " << path << " is not what its computation writes today; run the test with " << WriteReferencesVariable << "=1 to write it again";
		}

		return result;
	}
}
