/*
 * Animates an ocean surface made of three tiling cascades by evolving a stored wave spectrum on
 * the GPU and transforming it back to space. create() builds the images, pipelines and descriptor
 * set, uploads the spectrum with one blocking submission, and undoes everything if a step fails.
 * recordUpdate() then adds a frame's work to a caller's command buffer: the row pass turns the
 * spectrum image into the field buffer, and the column pass turns that buffer into displacement,
 * slopes and foam, while a copy keeps the previous displacement. Between updates the images rest
 * in the general layout, so global barriers suffice. selfTest() compares one update with a CPU
 * transform.
 */
#include "OceanWaves.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include "Base/HalfFloat.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/Sync/MemoryBarrier.hpp"
#include "Vulkan/SynchInfo.hpp"

/* The GPU side of the wave simulation: its images, the evolve, transform and resolve passes, and their CPU check. */

namespace Ovl::Graphics
{
	namespace
	{
		// 256, since the assertion below ties it to the square of the 16 lanes. It is the side of
		// the images and the length of each transform, and the shaders receive the same value as
		// their macro N.
		constexpr uint32_t N{OceanWaves::Resolution};
		constexpr uint32_t Layers{OceanWaves::CascadeCount};
		// 65,536 cells. The cast widens the product to size_t before the multiplication, and the
		// byte counts further down build on that type.
		constexpr size_t CellsPerCascade{static_cast< size_t >(N) * N};
		// The single mip level and all the layers. Views and layout transitions handle the
		// cascades as a unit, so that no layer is left behind in a layout of its own.
		constexpr VkImageSubresourceRange AllCascades{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, Layers};

		/* The working fields: both fields' two complex pairs (eight floats) per cell of the three cascades. */
		constexpr VkDeviceSize FieldBytes{CellsPerCascade * Layers * 8 * sizeof(float)};

		/* The descriptor set: the spectrum, the working fields (binding 1: its image entry below is unused), then the
		 * three outputs the shaders write. */
		constexpr uint32_t BindingCount{5};
		// The one binding that holds a buffer. createPipelines() and createDescriptorSet() both
		// test it to choose the descriptor type, and the shader bodies spell the same number out
		// in their Fields block, so the three places have to change together.
		constexpr uint32_t FieldBinding{1};
		// Indexed by binding number, so each entry must match the image the shaders declare there:
		// 0 the spectrum, 2 the displacement, 3 the slopes, 4 the foam. The previous displacement
		// has no binding because it is filled by copies, not by a shader.
		constexpr std::array< OceanWaves::Output, BindingCount > BoundImages{{OceanWaves::Output::Spectrum, OceanWaves::Output::Spectrum,
			OceanWaves::Output::Displacement, OceanWaves::Output::Slopes, OceanWaves::Output::Foam}};

		/* How long a blocking submission may take before it counts as lost (lavapipe included). */
		constexpr uint64_t SubmissionWaitLimit{30'000'000'000ULL};

		// The stages that may touch the images around an update: compute writes them, while the
		// vertex and fragment stages may still be reading the results of the update before.
		constexpr VkPipelineStageFlags ShaderStages{VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};

		/* The push constants, as the block "Ocean" declares them (std430). */
		struct PushConstants
		{
			// The two vec4 members come first: at offsets 0 and 16 they meet the 16-byte alignment
			// of the shader block, and the eight 4-byte members after them need no padding. Both
			// sides therefore agree on 64 bytes.
			float cascadeSizes[4];
			// One weight per cascade. The column pass multiplies newborn foam by it, and a weight
			// of 0 makes it skip the foam of that cascade altogether.
			float whitecapCascades[4];
			// Seconds, already wrapped to the repeat period by recordUpdate(). The row pass splits
			// the value into whole seconds, handled as integers, and a fraction.
			float time;
			float gravity;
			// Scales the horizontal displacements and their derivatives, but neither the height
			// nor its slopes. resolve() applies it after the transforms, which is the same as
			// scaling their input because they are linear; selfTest() does the latter.
			float choppiness;
			int32_t vertical;
			// Seconds covered by this update. It drives the fading of the foam, by exp(-deltaTime
			// / whitecapLifetime): with a lifetime of 2 s, a step of 0.5 s leaves 78 % of it.
			float deltaTime;
			// Foam is born where the Jacobian of the horizontal displacement falls below this
			// value. With a threshold of 0.6, a sharpness of 4 and a Jacobian of 0.5, the birth is
			// (0.6 - 0.5) · 4 = 0.4, before the weight of the cascade.
			float whitecapThreshold;
			float whitecapSharpness;
			float whitecapLifetime;
		};

		// Compares sizes, not order: two floats swapped in the struct alone would still compile,
		// and the shaders would read each in place of the other.
		static_assert(sizeof(PushConstants) == OceanWaves::PushConstantBytes);

		// Ends the header both shaders start with, so that the two pipelines can share one
		// pipeline layout and one push constant range.
		constexpr auto PushConstantBlock{R"(
layout(push_constant) uniform Ocean
{
	vec4 cascadeSizes;
	vec4 whitecapCascades;
	float time;
	float gravity;
	float choppiness;
	int vertical;
	float deltaTime;
	float whitecapThreshold;
	float whitecapSharpness;
	float whitecapLifetime;
} pc;
)"};

		/* Binding 0, read by both passes. */
		constexpr auto SpectrumDeclaration{R"(
layout(set = 0, binding = 0, rgba32f) uniform readonly image2DArray spectrum;
)"};

		/* Lanes per line of the transforms, and lines per work group. The column pass writes its outputs column-wise: with
		 * 4 columns a group writes 32 bytes of each 64-byte line of the 16-bit images, where with fewer the threads of a
		 * CPU driver keep writing the same lines at once. Two exchanges of 4 lines fill the 32 KiB a device offers. */
		constexpr uint32_t LineLanes{16};
		constexpr uint32_t LinesPerGroup{4};

		// The first condition is what makes a line two rounds of 16 points. Lane 3 loads points 3,
		// 19, ... 243, leaves its result k = 5 at 16 · 5 + 3 = 83 in the exchange, and lane 5
		// picks it up there as its point 3. The second lets whole groups cover a side: 256 / 4 =
		// 64. An exchange takes 4 · 256 points of 32 bytes, 32 KiB, so more lines per group would
		// exceed that amount.
		static_assert(LineLanes * LineLanes == N && N % LinesPerGroup == 0);

		/* What both passes share: a 256-point line is 16 × 16. Each lane transforms 16 points of the line in its
		 * registers (points 16a + lane, over a), turns them by e^{2πi lane k1 / 256}, and trades them through shared
		 * memory for the 16 points k1 = lane, over which the second 16-point transform runs. One barrier per line, and
		 * every butterfly on whole vectors of lanes: on CPU drivers shared memory and barriers cost far more than
		 * arithmetic. Positive exponent, no normalisation. */
		constexpr auto LineTransformBlock{R"(
layout(local_size_x = LANES, local_size_y = LINES, local_size_z = 1) in;

/* Both fields of a point, their eight floats bit for bit. Where 64-bit integers exist, as four 64-bit words: a CPU
 * driver moves each component of a shared or buffer access lane by lane, so that one access of four words costs half
 * of two accesses of four floats. */
#ifdef POINT_WORDS
#define Point u64vec4

Point
packPoint (vec4 a, vec4 b)
{
	return Point(packUint2x32(floatBitsToUint(a.xy)), packUint2x32(floatBitsToUint(a.zw)), packUint2x32(floatBitsToUint(b.xy)), packUint2x32(floatBitsToUint(b.zw)));
}

void
unpackPoint (Point point, out vec4 a, out vec4 b)
{
	a = vec4(uintBitsToFloat(unpackUint2x32(point.x)), uintBitsToFloat(unpackUint2x32(point.y)));
	b = vec4(uintBitsToFloat(unpackUint2x32(point.z)), uintBitsToFloat(unpackUint2x32(point.w)));
}
#else
struct Point { vec4 a; vec4 b; };

Point packPoint (vec4 a, vec4 b) { return Point(a, b); }
void unpackPoint (Point point, out vec4 a, out vec4 b) { a = point.a; b = point.b; }
#endif

shared Point exchange[LINES][N];

/* Unrolled by the preprocessor, so that the 16 points stay in registers. */
#define EACH16(M) M(0) M(1) M(2) M(3) M(4) M(5) M(6) M(7) M(8) M(9) M(10) M(11) M(12) M(13) M(14) M(15)

/* Where the 16-point transform leaves its output k: its two base-4 digits swapped. */
#define SLOT(k) (4 * ((k) & 3) + ((k) >> 2))

vec2 complexProduct (vec2 a, vec2 b) { return vec2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x); }

/* The signed wave index of a row or column: non-negative first, then the negative ones. */
int signedIndex (int index) { return index < N / 2 ? index : index - N; }

/* Each cascade keeps a band of wave numbers: rows and columns past its extent (the largest signed index holding a wave,
 * carried by every texel of its spectrum layer in w; -1 for none) are nil, so they are neither evolved nor loaded. */
int bandExtent (int layer) { return int(imageLoad(spectrum, ivec3(0, 0, layer)).w); }
bool inBand (int index, int extent) { return abs(signedIndex(index)) <= extent; }

/* The groups of LINES lines that hold a layer's band: the first x and the last y (every group in x when they meet). */
ivec2
bandGroups (int extent)
{
	const int groups = N / LINES;

	if ( extent < 0 )
	{
		return ivec2(0);
	}

	const int low = extent / LINES + 1;
	const int high = groups - (N - extent) / LINES;

	return low + high >= groups ? ivec2(groups, 0) : ivec2(low, high);
}

/* Two real fields in one complex transform: a + i b. */
vec2 pairOf (vec2 a, vec2 b) { return vec2(a.x - b.y, a.y + b.x); }

vec4 turned (vec2 w, vec4 pairs) { return vec4(complexProduct(w, pairs.xy), complexProduct(w, pairs.zw)); }

/* i · z on both pairs. */
vec4 quarterTurn (vec4 pairs) { return vec4(-pairs.y, pairs.x, -pairs.w, pairs.z); }

void
dft4 (inout vec4 a, inout vec4 b, inout vec4 c, inout vec4 d)
{
	const vec4 s02 = a + c;
	const vec4 d02 = a - c;
	const vec4 s13 = b + d;
	const vec4 d13 = quarterTurn(b - d);

	a = s02 + s13;
	b = d02 + d13;
	c = s02 - s13;
	d = d02 - d13;
}

/* 16 points as 4 × 4: output k lands in v[SLOT(k)]. */
void
dft16 (inout vec4 v[16])
{
	const vec2 w1 = vec2(0.92387953251128674, 0.38268343236508978);
	const vec2 w2 = vec2(0.70710678118654752, 0.70710678118654752);
	const vec2 w3 = vec2(0.38268343236508978, 0.92387953251128674);
	const vec2 w6 = vec2(-0.70710678118654752, 0.70710678118654752);
	const vec2 w9 = vec2(-0.92387953251128674, -0.38268343236508978);

	dft4(v[0], v[4], v[8], v[12]);
	dft4(v[1], v[5], v[9], v[13]);
	dft4(v[2], v[6], v[10], v[14]);
	dft4(v[3], v[7], v[11], v[15]);

	v[5] = turned(w1, v[5]);
	v[6] = turned(w2, v[6]);
	v[7] = turned(w3, v[7]);
	v[9] = turned(w2, v[9]);
	v[10] = quarterTurn(v[10]);
	v[11] = turned(w6, v[11]);
	v[13] = turned(w3, v[13]);
	v[14] = turned(w6, v[14]);
	v[15] = turned(w9, v[15]);

	dft4(v[0], v[1], v[2], v[3]);
	dft4(v[4], v[5], v[6], v[7]);
	dft4(v[8], v[9], v[10], v[11]);
	dft4(v[12], v[13], v[14], v[15]);
}

/* The line of both fields, from points 16a + lane in v0 and v1, to outputs lane + 16 k2 in v0[SLOT(k2)], v1[SLOT(k2)]. */
void
transformLine (int lane, int line, inout vec4 v0[16], inout vec4 v1[16])
{
	dft16(v0);
	dft16(v1);

	const float angle = 6.28318530717958647 * float(lane) / float(N);
	const vec2 base = vec2(cos(angle), sin(angle));
	vec2 twiddle = vec2(1.0, 0.0);

#define TRADE_OUT(k) \
	exchange[line][16 * (k) + lane] = packPoint(turned(twiddle, v0[SLOT(k)]), turned(twiddle, v1[SLOT(k)])); \
	twiddle = complexProduct(twiddle, base);
	EACH16(TRADE_OUT)

	barrier();

#define TRADE_IN(b) unpackPoint(exchange[line][16 * lane + (b)], v0[b], v1[b]);
	EACH16(TRADE_IN)

	dft16(v0);
	dft16(v1);
}
)"};

		/* The row pass: each point's spectrum evolved to the time in the lane that transforms it, rows into the fields.
		 * Spectrum texels hold h0 (xy) and the frequency of the cell as a whole multiple of 2π / 3600 s (z). The fields
		 * are one storage buffer, row after row (cell (x, y) of a layer at y · N + x): on CPU drivers a buffer store costs
		 * far less than an image store, and each work group writes whole cache lines of its own rows (stored column
		 * after column, neighbouring groups would share every line they write). */
		constexpr auto RowsBody{R"(
layout(set = 0, binding = 1, std430) writeonly buffer Fields { Point fields[]; };

void
evolve (ivec3 cell, out vec4 pairs0, out vec4 pairs1)
{
	const int n = signedIndex(cell.x);
	const int m = signedIndex(cell.y);
	const vec2 k = vec2(n, m) * (6.28318530717958647 / pc.cascadeSizes[cell.z]);
	const float kl = length(k);

	const vec4 here = imageLoad(spectrum, cell);
	const vec4 there = imageLoad(spectrum, ivec3((N - cell.x) % N, (N - cell.y) % N, cell.z));

	/* The phase in turns, q · t / 3600 modulo 1, kept exact for the whole period: the whole seconds in integers. */
	const uint q = uint(here.z);
	const float time = max(pc.time, 0.0);
	const float seconds = floor(time);
	const uint turns = (q * (uint(seconds) % 3600u)) % 3600u;
	const float phase = 6.28318530717958647 * fract((float(turns) + float(q) * (time - seconds)) / 3600.0);
	const vec2 e = vec2(cos(phase), sin(phase));

	const vec2 h = complexProduct(here.xy, e) + complexProduct(vec2(there.x, -there.y), vec2(e.x, -e.y));
	const vec2 hx = complexProduct(h, vec2(0.0, k.x));
	const vec2 hz = complexProduct(h, vec2(0.0, k.y));
	vec2 dx = vec2(0.0), dz = vec2(0.0), dxx = vec2(0.0), dzz = vec2(0.0), dxz = vec2(0.0);

	if ( kl > 1e-6 )
	{
		dx = complexProduct(h, vec2(0.0, -k.x / kl));
		dz = complexProduct(h, vec2(0.0, -k.y / kl));
		dxx = h * (k.x * k.x / kl);
		dzz = h * (k.y * k.y / kl);
		dxz = h * (k.x * k.y / kl);
	}

	pairs0 = vec4(pairOf(dx, h), pairOf(dz, hx));
	pairs1 = vec4(pairOf(hz, dxx), pairOf(dzz, dxz));
}

void
main ()
{
	const int lane = int(gl_LocalInvocationID.x);
	const int line = int(gl_LocalInvocationID.y);

	/* Only the groups that hold rows of a band are dispatched, layer after layer, so that the equal shares of the
	 * groups that a CPU driver hands its threads carry equal work; the others' rows are never written. */
	int index = int(gl_WorkGroupID.x);
	int layer = 0;
	ivec2 groups = bandGroups(bandExtent(0));

	while ( layer < LAYERS - 1 && index >= groups.x + groups.y )
	{
		index -= groups.x + groups.y;
		++layer;
		groups = bandGroups(bandExtent(layer));
	}

	const int group = index < groups.x ? index : N / LINES - groups.y + (index - groups.x);
	const int row = group * LINES + line;
	const int extent = bandExtent(layer);

	vec4 v0[16];
	vec4 v1[16];

#define EVOLVE(a) \
	if ( inBand(16 * (a) + lane, extent) ) { evolve(ivec3(16 * (a) + lane, row, layer), v0[a], v1[a]); } \
	else { v0[a] = vec4(0.0); v1[a] = vec4(0.0); }
	EACH16(EVOLVE)

	transformLine(lane, line, v0, v1);

#define STORE_ROW(k) fields[(layer * N + row) * N + lane + 16 * (k)] = packPoint(v0[SLOT(k)], v1[SLOT(k)]);
	EACH16(STORE_ROW)
}
)"};

		/* The column pass: the columns of the fields transformed, each output resolved in the lane that holds it. */
		constexpr auto ColumnsBody{R"(
layout(set = 0, binding = 1, std430) readonly buffer Fields { Point fields[]; };
layout(set = 0, binding = 2, rgba16f) uniform writeonly image2DArray displacement;
layout(set = 0, binding = 3, rgba16f) uniform writeonly image2DArray slopes;
layout(set = 0, binding = 4, FOAM_FORMAT) uniform image2DArray foam;

void
resolve (ivec3 cell, vec4 f0, vec4 f1)
{
	const float c = pc.choppiness;
	const vec4 moved = vec4(c * f0.x, f0.y, c * f0.z, c * f1.w);
	const vec4 slope = vec4(f0.w, f1.x, c * f1.y, c * f1.z);

	imageStore(displacement, cell, moved);
	imageStore(slopes, cell, slope);

	/* Foam is born where the surface folds and fades with its lifetime, whatever the frame rate. A cascade without
	 * whitecaps keeps the 0 it was cleared to (the switches change only with create()): its foam is neither read nor
	 * written, one branch for the whole group. */
	if ( pc.whitecapCascades[cell.z] != 0.0 )
	{
		const float jacobian = (1.0 + slope.z) * (1.0 + slope.w) - moved.w * moved.w;
		const float birth = clamp((pc.whitecapThreshold - jacobian) * pc.whitecapSharpness, 0.0, 1.0) * pc.whitecapCascades[cell.z];
		const float left = imageLoad(foam, cell).r * exp(-pc.deltaTime / max(pc.whitecapLifetime, 0.001));

		imageStore(foam, cell, vec4(max(left, birth), 0.0, 0.0, 0.0));
	}
}

void
main ()
{
	const int lane = int(gl_LocalInvocationID.x);
	const int line = int(gl_LocalInvocationID.y);
	const int column = int(gl_WorkGroupID.x) * LINES + line;
	const int layer = int(gl_WorkGroupID.z);
	const int extent = bandExtent(layer);
	vec4 v0[16];
	vec4 v1[16];

	/* Rows past the band were not written by the row pass: they are 0. */
#define LOAD_COLUMN(a) \
	if ( inBand(16 * (a) + lane, extent) ) { unpackPoint(fields[(layer * N + 16 * (a) + lane) * N + column], v0[a], v1[a]); } \
	else { v0[a] = vec4(0.0); v1[a] = vec4(0.0); }
	EACH16(LOAD_COLUMN)

	transformLine(lane, line, v0, v1);

#define RESOLVE(k) resolve(ivec3(column, lane + 16 * (k), layer), v0[SLOT(k)], v1[SLOT(k)]);
	EACH16(RESOLVE)
}
)"};

		/* The images in creation order: name (for the reader), format (the foam's is chosen), usage. Every output can also
		 * be copied out, for captures and checks. */
		struct ImageDescription
		{
			const char * name;
			VkFormat format;
			VkImageUsageFlags usage;
		};

		// Indexed by Output, whose values must follow this order. The foam accepts transfers
		// because it is cleared, the previous displacement because it is copied into; the latter
		// needs the same format as the displacement, since an image copy moves texels without
		// converting them.
		constexpr std::array< ImageDescription, OceanWaves::ImageCount > Images{{
			{"Spectrum", VK_FORMAT_R32G32B32A32_SFLOAT, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_STORAGE_BIT},
			{"Displacement", VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT},
			{"Slopes", VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT},
			{"Foam", VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT},
			{"PreviousDisplacement", VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT},
		}};

		/* A global memory barrier between two stage sets. */
		void
		globalBarrier (const Vulkan::CommandBuffer & commandBuffer, VkPipelineStageFlags sourceStages, VkAccessFlags sourceAccess, VkPipelineStageFlags destinationStages, VkAccessFlags destinationAccess) noexcept
		{
			// A memory barrier without images or buffers covers both the field buffer and the
			// images, but it cannot change a layout. It is enough here because the images it
			// orders stay in the general layout.
			commandBuffer.pipelineBarrier(Vulkan::Sync::MemoryBarrier{sourceAccess, destinationAccess}, sourceStages, destinationStages);
		}
	}

	// Stores its arguments and makes no GPU object; that is left to create(). A null device is
	// accepted here and refused there.
	OceanWaves::OceanWaves (std::shared_ptr< Vulkan::Device > device, Tessaline::ShaderManager & shaderManager) noexcept
		: m_device{std::move(device)}, m_shaderManager{shaderManager}
	{

	}

	// Frees the GPU objects in the order destroy() sets, rather than leaving it to the order in
	// which the members are declared.
	OceanWaves::~OceanWaves ()
	{
		this->destroy();
	}

	// The descriptor set is the last object create() makes before the upload, and a failed upload
	// resets it. Once create() has returned, a set therefore stands for a complete generator with
	// its spectrum in place.
	bool
	OceanWaves::isCreated () const noexcept
	{
		return m_set != nullptr;
	}

	// May be called again to apply other parameters: it starts from nothing each time, so a
	// failure leaves no generator rather than the former one. It blocks until the GPU has taken
	// the spectrum.
	bool
	OceanWaves::create (const OceanWaveParameters & parameters)
	{
		this->destroy();
		// Kept because recordUpdate() and selfTest() read them later. They must stay those the
		// spectrum was built from, or the shaders would evolve it with other cascade sizes.
		m_parameters = parameters;

		if ( m_device == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the ocean images !";

			return false;
		}

		// The order matters: createImages() chooses the foam format that createPipelines() writes
		// into the shader text, and createDescriptorSet() needs both the views and the set layout.
		// The chain stops at the first failure.
		const bool created = this->createImages() && this->createPipelines() && this->createDescriptorSet();

		if ( !created )
		{
			// The steps leave behind whatever they had made before failing, so the clean-up is
			// done here for all three.
			this->destroy();

			return false;
		}

		if ( !this->uploadSpectrum() )
		{
			TraceError{TracerTag} << "Unable to upload the initial spectrum !";

			this->destroy();

			return false;
		}

		return true;
	}

	// Makes the five images and a 2D array view of each. They are still in the undefined layout
	// when it returns; uploadSpectrum() moves them to the one they are used in.
	bool
	OceanWaves::createImages ()
	{
		/* A single-channel foam when the device can write it from a shader and filter it. */
		const auto & physicalDevice = *m_device->physicalDevice();
		const auto foamFeatures = physicalDevice.getFormatProperties(VK_FORMAT_R16_SFLOAT).optimalTilingFeatures;
		constexpr VkFormatFeatureFlags FoamNeeds{VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT};
		// The format must support storage and linear filtering, and the device feature is a
		// separate need: r16f belongs to the extended storage formats, whereas rgba16f can be
		// declared without it. In the wider format the foam sits in the red channel and the others
		// are written as 0.
		const bool singleChannel = (foamFeatures & FoamNeeds) == FoamNeeds && physicalDevice.features().features.shaderStorageImageExtendedFormats == VK_TRUE;
		// The qualifier the column shader declares for its foam image. It has to agree with the
		// format of the image made below, hence one flag decides both.
		m_foamFormat = singleChannel ? "r16f" : "rgba16f";

		for ( size_t index = 0; index < ImageCount; ++index )
		{
			const auto & description = Images[index];
			const VkFormat format = index == static_cast< size_t >(Output::Foam) && singleChannel ? VK_FORMAT_R16_SFLOAT : description.format;
			auto image = std::make_shared< Vulkan::Image >(m_device, VK_IMAGE_TYPE_2D, format, VkExtent3D{N, N, 1}, description.usage);
			// Set before createOnHardware(), as the layer count is fixed when a Vulkan image is
			// created. The array view below spans these layers.
			image->setArrayLayers(Layers);

			auto view = image->createOnHardware() ? std::make_shared< Vulkan::ImageView >(image, VK_IMAGE_VIEW_TYPE_2D_ARRAY, AllCascades) : nullptr;

			if ( view == nullptr || !view->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the ocean images !";

				return false;
			}

			// Stored once both objects exist, so an index never holds an image without its view.
			m_images[index] = std::move(image);
			m_views[index] = std::move(view);
		}

		return true;
	}

	// Both passes share one set layout and one pipeline layout, so the descriptor set and the push
	// constants serve either pipeline. The shaders are assembled as text here, after
	// createImages() has settled the foam format.
	bool
	OceanWaves::createPipelines ()
	{
		m_setLayout = std::make_shared< Vulkan::DescriptorSetLayout >(m_device, "OceanWavesDSLayout");

		for ( uint32_t binding = 0; binding < BindingCount; ++binding )
		{
			// Must agree with what the shaders declare at that binding: a storage block for the
			// fields, storage images elsewhere.
			const VkDescriptorType type = binding == FieldBinding ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;

			if ( !m_setLayout->declare({binding, type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) )
			{
				TraceError{TracerTag} << "Unable to create the descriptor set layout !";

				return false;
			}
		}

		if ( !m_setLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the descriptor set layout !";

			return false;
		}

		m_pipelineLayout = std::make_shared< Vulkan::PipelineLayout >(m_device, "OceanWavesPipelineLayout", Vulkan::PipelineLayout::SetLayouts{m_setLayout},
			Vulkan::PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_COMPUTE_BIT, 0, PushConstantBytes}});

		if ( !m_pipelineLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the pipeline layout !";

			return false;
		}

		/* 64-bit words where the device has them (optional features are enabled when reported). */
		const bool words = m_device->physicalDevice()->features().features.shaderInt64 == VK_TRUE;
		// The order of the pieces is set by GLSL: the version line comes first, and an extension
		// must be enabled ahead of any declaration. Without 64-bit integers POINT_WORDS stays
		// undefined and a point is a struct of two vec4, which has the same 32 bytes, so the
		// buffer size does not depend on the choice.
		const std::string header = std::string{"#version 450\n"} + (words ? "#extension GL_ARB_gpu_shader_int64 : require\n#define POINT_WORDS\n" : "") + "#define N " + std::to_string(N) + "\n#define LAYERS " + std::to_string(Layers) + "\n#define FOAM_FORMAT " + m_foamFormat + "\n" + PushConstantBlock;
		// The spectrum declaration precedes the transform block because bandExtent() in that block
		// reads the image, and LANES and LINES precede it because they set the size of the work
		// group and of the exchange.
		const std::string lines = std::string{SpectrumDeclaration} + "#define LANES " + std::to_string(LineLanes) + "\n#define LINES " + std::to_string(LinesPerGroup) + "\n" + LineTransformBlock;
		const std::array< std::pair< const char *, const char * >, 2 > stages{{{"OceanWavesRows_CS", RowsBody}, {"OceanWavesColumns_CS", ColumnsBody}}};
		// Pairs with the stages by index: the row body fills the row pipeline, the column body the
		// column pipeline.
		const std::array< std::unique_ptr< Vulkan::ComputePipeline > *, 2 > slots{&m_rowPipeline, &m_columnPipeline};
		bool built = true;

		for ( size_t index = 0; index < stages.size(); ++index )
		{
			const auto & [name, body] = stages[index];
			const auto module = m_shaderManager.getShaderModuleFromSourceCode(m_device, name, Tessaline::ShaderType::ComputeShader, header + lines + body);

			if ( module == nullptr )
			{
				TraceError{TracerTag} << "Unable to compile the compute shader '" << name << "' !";
				built = false;

				// Goes on to the other shader, so that one run reports the errors of both.
				continue;
			}

			auto pipeline = std::make_unique< Vulkan::ComputePipeline >(m_device, m_pipelineLayout);
			// The flag is tested last, so the second pipeline is still attempted after a failure
			// of the first, while an earlier failure is never forgotten.
			built = pipeline->setShaderModule(*module) && pipeline->createOnHardware() && built;
			*slots[index] = std::move(pipeline);
		}

		if ( !built )
		{
			TraceError{TracerTag} << "Unable to create the ocean compute pipelines !";

			return false;
		}

		return true;
	}

	// Allocates the field buffer and ties it and the images to the bindings of both passes. The
	// set is written once and serves all updates, because the images and the buffer stay the same
	// until destroy().
	bool
	OceanWaves::createDescriptorSet ()
	{
		// Sized for exactly one set: four storage images and one storage buffer, the five bindings
		// of the layout. A new binding needs its share here as well.
		m_pool = std::make_shared< Vulkan::DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 4}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}}, 1, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		if ( !m_pool->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the descriptor pool !";

			return false;
		}

		// 65,536 cells × 3 cascades × 32 bytes, 6 MiB. It is never cleared: the row pass leaves
		// out the rows past a band, and the column pass puts 0 in their place instead of loading
		// them.
		m_fields = std::make_shared< Vulkan::Buffer >(m_device, 0, FieldBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false);
		auto set = std::make_unique< Vulkan::DescriptorSet >(m_pool, m_setLayout);
		// The buffer must exist before its handle is written to the set below.
		bool written = m_fields->createOnHardware() && set->create();

		// Stops at the first failed write. The general layout named here is a promise about the
		// time of use: the images reach it in uploadSpectrum(), before any dispatch.
		for ( uint32_t binding = 0; written && binding < BindingCount; ++binding )
		{
			written = binding == FieldBinding ? set->writeStorageBuffer(binding, VkDescriptorBufferInfo{m_fields->handle(), 0, FieldBytes})
				: set->writeStorageImage(binding, *this->view(BoundImages[binding]), VK_IMAGE_LAYOUT_GENERAL);
		}

		if ( !written )
		{
			TraceError{TracerTag} << "Unable to create the descriptor set !";

			return false;
		}

		// Assigned once everything is written, because isCreated() takes a non-null set as the
		// sign of success.
		m_set = std::move(set);

		return true;
	}

	// Submits a finished command buffer and blocks the calling thread until the GPU is done with
	// it. Callers rely on this to release their staging buffer and command pool on return, or to
	// read results from the host.
	bool
	OceanWaves::submitAndWait (const Vulkan::CommandBuffer & commandBuffer) const
	{
		// From the same graphics queues whose family index the callers give their command pools:
		// Vulkan accepts a command buffer on queues of its pool's family alone.
		auto * queue = m_device->graphicsQueues().queue(Vulkan::QueuePriority::High);
		Vulkan::Sync::Fence fence{m_device};

		if ( queue == nullptr || !fence.createOnHardware() )
		{
			return false;
		}

		/* The queue takes the device's queue lock for the submission; the wait is on this fence only. */
		Vulkan::SynchInfo synchInfo;
		synchInfo.fence = fence.handle();

		// The wait is skipped when the submission fails, since nothing would ever signal the fence
		// and the call would last for the whole limit.
		return queue->submit(commandBuffer.handle(), synchInfo) && fence.wait(SubmissionWaitLimit);
	}

	// Counts the groups of 4 rows that hold rows of a band, with the arithmetic of bandGroups() in
	// the shader; the two must stay identical. Too few groups would leave rows of the band with
	// stale data, and too many would send the last ones past the end of the last layer.
	uint32_t
	OceanWaves::rowGroupsInBand (int extent) noexcept
	{
		constexpr int Groups{static_cast< int >(N / LinesPerGroup)};

		if ( extent < 0 )
		{
			return 0;
		}

		// Groups from the top, for rows 0 to extent. With an extent of 10, 10 / 4 + 1 = 3 groups
		// cover rows 0 to 11.
		const int low = extent / static_cast< int >(LinesPerGroup) + 1;
		// Groups from the bottom, for the negative indices. With an extent of 10, row 246 stands
		// for -10 and 64 - 246 / 4 = 64 - 61 = 3 groups cover rows 244 to 255. An extent of 0
		// gives 0, as row 0 is already counted.
		const int high = Groups - (static_cast< int >(N) - extent) / static_cast< int >(LinesPerGroup);

		// With an extent of 128 the two ranges overlap, 33 + 32 = 65 groups, so the sum is held to
		// the 64 that exist.
		return static_cast< uint32_t >(std::min(Groups, low + high));
	}

	// Builds the spectra on the CPU, copies them to the GPU and brings the images to their working
	// layouts, all before returning. It also sets m_rowGroups, the size of the row dispatch, which
	// must describe the same bands as the texels.
	bool
	OceanWaves::uploadSpectrum ()
	{
		/* Step 1: the three spectra, each cell with its frequency index q (ω = q · 2π / RepeatPeriod) and the extent of
		 * its cascade's band. */
		std::vector< float > texels;
		// Four floats per texel, by cascade, then row, then column. This is the order in which a
		// tightly packed copy fills the layers of an array image.
		texels.reserve(CellsPerCascade * Layers * 4);
		m_rowGroups = 0;

		for ( unsigned cascade = 0; cascade < Layers; ++cascade )
		{
			std::vector< std::complex< float > > spectrum;
			buildInitialSpectrum(m_parameters, cascade, spectrum);
			// The spacing of the wave numbers: a cascade of 100 m has waves every 2π / 100 = 0.063
			// rad/m.
			const double step = 2.0 * std::numbers::pi / m_parameters.cascadeSizes[cascade];
			const int band = bandExtent(spectrum);
			const auto extent = static_cast< float >(band);
			// Summed over the cascades because the row pass is one dispatch: its shader walks the
			// layers, subtracting the count of each until the group index falls within one. A
			// cascade without waves, extent -1, adds 0.
			m_rowGroups += rowGroupsInBand(band);

			for ( uint32_t row = 0; row < N; ++row )
			{
				for ( uint32_t column = 0; column < N; ++column )
				{
					// Indices from 128 up stand for negative waves: 255 gives -1. The subtraction
					// is done in double, as 255 - 256 would wrap around in unsigned arithmetic.
					const auto signedIndex = [] (uint32_t index) { return index < N / 2 ? static_cast< double >(index) : static_cast< double >(index) - N; };
					const double k = std::hypot(signedIndex(column), signedIndex(row)) * step;
					// Rounding to whole multiples makes each wave complete a whole number of
					// cycles per period, so the surface repeats without a jump. With 3600 s, ω = 1
					// rad/s becomes 3600 / 2π = 572.96, thus 573, and ω shifts to 1.00007.
					const double quanta = std::round(angularFrequency(k, m_parameters.gravity) * RepeatPeriod / (2.0 * std::numbers::pi));
					const auto & amplitude = spectrum[row * N + column];

					// The shader turns the third value back into a phase, q · t / 3600 modulo 1.
					// For q = 573 at 3599.25 s, the whole seconds give 573 · 3599 mod 3600 = 3027,
					// the fraction adds 143.25, and 3170.25 / 3600 is 0.8806 turn. The product is
					// taken in 32 bits, so q has to stay below about 1.19 million. The extent is
					// repeated in each texel, though the shader reads it from texel (0, 0).
					texels.insert(texels.end(), {amplitude.real(), amplitude.imag(), static_cast< float >(quanta), extent});
				}
			}
		}

		const uint64_t bytes = texels.size() * sizeof(float);
		// Host-writable source of the copy. It can be a local because the submission below is
		// waited for.
		Vulkan::Buffer staging{m_device, 0, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true};

		if ( !staging.createOnHardware() || !staging.writeData(Vulkan::MemoryRegion{texels.data(), 0, bytes}) )
		{
			return false;
		}

		/* Step 2: one blocking submission. */
		const auto pool = std::make_shared< Vulkan::CommandPool >(m_device, m_device->graphicsQueues().familyIndex(), true, true);

		if ( !pool->createOnHardware() )
		{
			return false;
		}

		const Vulkan::CommandBuffer commandBuffer{pool};

		if ( !commandBuffer.isCreated() || !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			return false;
		}

		/* Step 3: every image from nothing to its working layout. */
		std::array< VkImageMemoryBarrier, ImageCount > barriers{};

		for ( size_t index = 0; index < ImageCount; ++index )
		{
			const bool spectrum = index == static_cast< size_t >(Output::Spectrum);
			// Marks the images whose first write is a transfer: the clear below for the foam, and
			// the copy in recordKeepPrevious() for the previous displacement. It selects the
			// access the barrier has to prepare.
			const bool cleared = index == static_cast< size_t >(Output::Foam) || index == static_cast< size_t >(Output::PreviousDisplacement);

			// Starting from the undefined layout discards the contents, which is fine for images
			// just made, and there is no earlier write to wait for, hence the source access of 0.
			// The spectrum alone goes through the transfer layout.
			barriers[index] = VkImageMemoryBarrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, 0, spectrum || cleared ? VkAccessFlags{VK_ACCESS_TRANSFER_WRITE_BIT} : VkAccessFlags{VK_ACCESS_SHADER_WRITE_BIT},
				VK_IMAGE_LAYOUT_UNDEFINED, spectrum ? VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, m_images[index]->handle(), AllCascades};
		}

		commandBuffer.pipelineBarrier(std::span< const VkImageMemoryBarrier >{barriers}, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);

		/* Step 4: the spectra in, the foam cleared. */
		VkBufferImageCopy region{};
		// One region for all the layers. The row length and image height left at 0 mean tightly
		// packed, as the texels were laid out.
		region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, Layers};
		region.imageExtent = {N, N, 1};
		commandBuffer.copyBufferToImage(staging, *this->image(Output::Spectrum), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, std::span< const VkBufferImageCopy >{&region, 1});
		// Needed because the column pass takes the larger of the old foam and the new: undefined
		// contents would show up as foam. A cascade without whitecaps is never written afterwards
		// and keeps this 0.
		commandBuffer.clearColor(*this->image(Output::Foam), VK_IMAGE_LAYOUT_GENERAL, Base::PixelFactory::Color< float >{0.0F, 0.0F, 0.0F, 0.0F});

		/* Step 5: both ready for the shaders. */
		const std::array< VkImageMemoryBarrier, 2 > ready{
			VkImageMemoryBarrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
				VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, this->image(Output::Spectrum)->handle(), AllCascades},
			VkImageMemoryBarrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
				VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, this->image(Output::Foam)->handle(), AllCascades}};
		// Moves the spectrum to the general layout its descriptor names, and makes the clear
		// visible to the first column pass. The foam keeps its layout.
		commandBuffer.pipelineBarrier(std::span< const VkImageMemoryBarrier >{ready}, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);

		/* Step 6: submitted and waited for on its own fence. */
		if ( !commandBuffer.end() || !this->submitAndWait(commandBuffer) )
		{
			return false;
		}

		// Records on the host side the layout the barriers have set, once the GPU has executed
		// them. Later copies and dispatches leave it unchanged.
		for ( const auto & image : m_images )
		{
			image->setCurrentLayout(VK_IMAGE_LAYOUT_GENERAL);
		}

		return true;
	}

	// Copies all the layers of the displacement to the previous one, between two barriers. It does
	// not matter whether the copy comes before or after the passes of an update, and
	// recordUpdate() uses it in both places.
	void
	OceanWaves::recordKeepPrevious (const Vulkan::CommandBuffer & commandBuffer) const
	{
		VkImageCopy region{};
		region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, Layers};
		region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, Layers};
		region.extent = {N, N, 1};

		// Chained to the first barrier of recordUpdate() through the compute stage: vertex and
		// fragment reads of the previous displacement end before the compute stage, which ends
		// before the copy overwrites it.
		globalBarrier(commandBuffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT);
		commandBuffer.copyImage(*this->image(Output::Displacement), VK_IMAGE_LAYOUT_GENERAL, *this->image(Output::PreviousDisplacement), VK_IMAGE_LAYOUT_GENERAL, region);
		// Also holds back the column pass, which is about to overwrite the displacement this copy
		// reads.
		globalBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, ShaderStages, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
	}

	// Records one update into a command buffer that is being recorded, and does nothing when the
	// generator is not created. Each recorded update has to be submitted, in the order of
	// recording, because the foam and the previous displacement build on the update before.
	void
	OceanWaves::recordUpdate (const Vulkan::CommandBuffer & commandBuffer, float time, float deltaTime)
	{
		if ( !this->isCreated() )
		{
			return;
		}

		const auto whitecaps = whitecapCascades(m_parameters);

		/* The field repeats with the period: the time is kept within it, where a float stays precise. */
		const double wrapped = std::isfinite(time) && time > 0.0F ? std::fmod(static_cast< double >(time), RepeatPeriod) : 0.0;

		// The fourth cascade size is a filler: layers run from 0 to 2. A negative or non-finite
		// time step becomes 0, which leaves the old foam as it is, whereas a negative one would
		// make it grow through the exponential.
		PushConstants constants{
			{m_parameters.cascadeSizes[0], m_parameters.cascadeSizes[1], m_parameters.cascadeSizes[2], 1.0F},
			{whitecaps[0], whitecaps[1], whitecaps[2], whitecaps[3]},
			static_cast< float >(wrapped), m_parameters.gravity, m_parameters.choppiness, 0, std::isfinite(deltaTime) ? std::max(deltaTime, 0.0F) : 0.0F,
			m_parameters.whitecapThreshold, m_parameters.whitecapSharpness, m_parameters.whitecapLifetime};

		const auto push = [&] (int32_t vertical) {
			constants.vertical = vertical;
			commandBuffer.pushConstants(*m_pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, PushConstantBytes, &constants);
		};
		// The column pass loads what the row pass has just stored in the field buffer; without
		// this barrier it could read values of the last update.
		const auto computeToCompute = [&] {
			globalBarrier(commandBuffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
		};

		/* Step 1: after whatever read or wrote the images. */
		globalBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT | ShaderStages, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
			VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);

		/* Step 2: the displacement of the last update becomes the previous one. */
		if ( m_previousDisplacementPrimed )
		{
			// Has to come before the passes, since the column pass replaces the displacement.
			this->recordKeepPrevious(commandBuffer);
		}

		/* Steps 3 and 4: the spectra evolved into the rows' transforms, then the columns' transforms resolved. */
		commandBuffer.bind(*m_set, *m_pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
		commandBuffer.bind(*m_rowPipeline);
		push(0);
		// One flat row of groups over all the cascades, at most 3 · 64 = 192. When no cascade
		// holds a wave the count is 0, which Vulkan accepts as no work, and the column pass then
		// resolves a flat sea.
		commandBuffer.dispatch(m_rowGroups, 1, 1);

		computeToCompute();
		// The descriptor set bound for the row pass stays valid, because both pipelines were made
		// with the same layout.
		commandBuffer.bind(*m_columnPipeline);
		push(1);
		// 64 groups of 4 columns for each layer, with the layer as the z of the group. Unlike the
		// rows, all the columns are run: each one holds output cells, even for a narrow band.
		commandBuffer.dispatch(N / LinesPerGroup, 1, Layers);

		/* Step 5: the first update is its own previous one. */
		if ( !m_previousDisplacementPrimed )
		{
			// The previous displacement holds nothing yet. A copy of the new one makes the
			// difference between the two 0 for the first frame, instead of undefined.
			this->recordKeepPrevious(commandBuffer);
			// Changes on recording, not on execution. If this command buffer were dropped, the
			// next update would copy a displacement that was never computed.
			m_previousDisplacementPrimed = true;
		}

		/* Step 6: ready for the surface's stages and for copies. */
		globalBarrier(commandBuffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT,
			VK_PIPELINE_STAGE_TRANSFER_BIT | ShaderStages, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT);
	}

	// Fills both vectors with the last computed outputs as floats, four per cell, by cascade, row
	// and column. It blocks on its own submission and needs an update to have been submitted
	// before it. On failure the vectors are left as they were, since they are resized after the
	// last step that can fail.
	bool
	OceanWaves::readback (std::vector< float > & displacement, std::vector< float > & slopes) const
	{
		if ( !this->isCreated() )
		{
			return false;
		}

		// Four half floats per cell: 65,536 · 3 · 8 = 1,572,864 bytes. The buffer holds two such
		// blocks, the displacement and then the slopes.
		constexpr uint64_t ImageBytes{CellsPerCascade * Layers * 4 * sizeof(uint16_t)};
		Vulkan::Buffer buffer{m_device, 0, 2 * ImageBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true};
		buffer.setHostReadable(true);

		const auto pool = std::make_shared< Vulkan::CommandPool >(m_device, m_device->graphicsQueues().familyIndex(), true, true);

		if ( !buffer.createOnHardware() || !pool->createOnHardware() )
		{
			return false;
		}

		const Vulkan::CommandBuffer commandBuffer{pool};

		if ( !commandBuffer.isCreated() || !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			return false;
		}

		VkBufferImageCopy region{};
		region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, Layers};
		region.imageExtent = {N, N, 1};
		commandBuffer.copyImageToBuffer(*this->image(Output::Displacement), VK_IMAGE_LAYOUT_GENERAL, buffer, region);
		region.bufferOffset = ImageBytes;
		commandBuffer.copyImageToBuffer(*this->image(Output::Slopes), VK_IMAGE_LAYOUT_GENERAL, buffer, region);
		// The fence alone does not make the copied bytes visible to the host; this barrier does.
		globalBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);

		if ( !commandBuffer.end() || !this->submitAndWait(commandBuffer) )
		{
			return false;
		}

		const auto * mapped = static_cast< const uint16_t * >(buffer.mapMemory(0, 2 * ImageBytes));

		if ( mapped == nullptr )
		{
			return false;
		}

		constexpr size_t Values{CellsPerCascade * Layers * 4};
		displacement.resize(Values);
		slopes.resize(Values);

		for ( size_t index = 0; index < Values; ++index )
		{
			displacement[index] = Base::halfToFloat(mapped[index]);
			// The slopes begin one image further on, and ImageBytes in 16-bit units is exactly
			// Values.
			slopes[index] = Base::halfToFloat(mapped[Values + index]);
		}

		buffer.unmapMemory(0, 2 * ImageBytes);

		return true;
	}

	// Runs one real update and checks the eight output channels against transforms made on the
	// CPU. The report is filled on failure too. It alters the state of the generator:
	// displacement, slopes and previous displacement are replaced, and the foam may gain new
	// births.
	bool
	OceanWaves::selfTest (float time, std::string & report)
	{
		if ( !this->isCreated() )
		{
			report = "The generator is not created.";

			return false;
		}

		/* Steps 1 and 2: one update at that time, read back. */
		const auto pool = std::make_shared< Vulkan::CommandPool >(m_device, m_device->graphicsQueues().familyIndex(), true, true);

		if ( !pool->createOnHardware() )
		{
			report = "Unable to create a command pool.";

			return false;
		}

		const Vulkan::CommandBuffer commandBuffer{pool};

		if ( !commandBuffer.isCreated() || !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			report = "Unable to record a command buffer.";

			return false;
		}

		// A time step of 0 keeps the foam from fading during the check.
		this->recordUpdate(commandBuffer, time, 0.0F);

		if ( !commandBuffer.end() || !this->submitAndWait(commandBuffer) )
		{
			report = "Unable to run the GPU update.";

			return false;
		}

		std::vector< float > displacement;
		std::vector< float > slopes;

		if ( !this->readback(displacement, slopes) )
		{
			report = "Unable to read the outputs back.";

			return false;
		}

		/* Step 3: each component's CPU transform, in the order of the channels (displacement xyzw, slopes xyzw). */
		constexpr std::array< const char *, 8 > Names{"Dx", "h", "Dz", "dDx/dz", "dh/dx", "dh/dz", "dDx/dx", "dDz/dz"};
		// The largest error and the largest reference value of each component, over all the
		// cascades together, so a weak cascade is judged by the peak of the strongest.
		std::array< double, 8 > errors{};
		std::array< double, 8 > peaks{};
		std::array< double, Layers > heights{};
		// The same wrapping as in recordUpdate(); a different one would compare two different
		// moments.
		const double wrapped = std::isfinite(time) && time > 0.0F ? std::fmod(static_cast< double >(time), RepeatPeriod) : 0.0;
		const double chop = m_parameters.choppiness;

		for ( unsigned cascade = 0; cascade < Layers; ++cascade )
		{
			std::vector< std::complex< float > > initial;
			buildInitialSpectrum(m_parameters, cascade, initial);
			// The detour through float gives the CPU the very value the push constants carry, so
			// the rounding of the time does not count as an error.
			const auto spectrum = heightSpectrumAt(initial, m_parameters.cascadeSizes[cascade], m_parameters.gravity, static_cast< double >(static_cast< float >(wrapped)));
			const double step = 2.0 * std::numbers::pi / m_parameters.cascadeSizes[cascade];

			for ( size_t component = 0; component < Names.size(); ++component )
			{
				std::vector< std::complex< double > > field(CellsPerCascade);

				for ( uint32_t row = 0; row < N; ++row )
				{
					for ( uint32_t column = 0; column < N; ++column )
					{
						const auto signedIndex = [] (uint32_t index) { return index < N / 2 ? static_cast< double >(index) : static_cast< double >(index) - N; };
						const double kx = signedIndex(column) * step;
						const double ky = signedIndex(row) * step;
						const double k = std::hypot(kx, ky);
						/* The factors of Dx, Dz and the derivatives of D fall to 0 at k = 0. */
						const double r = k <= 1e-6 ? 0.0 : chop / k;
						// The same products as in evolve(), with the choppiness already included.
						// Each derivative multiplies by i · kx or i · ky: for Dx that gives i · kx
						// · (-i · kx · r) = kx² · r, a real factor.
						const std::array< std::complex< double >, 8 > factors{
							std::complex< double >{0.0, -kx * r}, 1.0, std::complex< double >{0.0, -ky * r}, kx * ky * r,
							std::complex< double >{0.0, kx}, std::complex< double >{0.0, ky}, kx * kx * r, ky * ky * r};

						field[row * N + column] = spectrum[row * N + column] * factors[component];
					}
				}

				// One transform per component, where the shader packs two real fields into each as
				// a + i b. A mistake in that packing therefore shows up as an error in the
				// components involved.
				inverseTransform(field);

				const auto & gpu = component < 4 ? displacement : slopes;
				// Components 0 to 3 are the channels of the displacement, 4 to 7 those of the
				// slopes: component 6, dDx/dx, is channel 2 of the slopes.
				const size_t channel = component % 4;
				double sumOfSquares = 0.0;

				for ( size_t cell = 0; cell < CellsPerCascade; ++cell )
				{
					const double reference = field[cell].real();
					const double value = gpu[(cascade * CellsPerCascade + cell) * 4 + channel];

					errors[component] = std::max(errors[component], std::abs(value - reference));
					peaks[component] = std::max(peaks[component], std::abs(reference));
					sumOfSquares += reference * reference;
				}

				if ( component == 1 )
				{
					// Component 1 is the height. The root of its mean square is taken from the CPU
					// reference, not from the GPU values.
					heights[cascade] = std::sqrt(sumOfSquares / static_cast< double >(CellsPerCascade));
				}
			}
		}

		/* Steps 4 and 5: the Jacobian statistics of the GPU values, and the report. */
		std::ostringstream text;
		bool passed = true;

		for ( size_t component = 0; component < Names.size(); ++component )
		{
			text << Names[component] << " err " << errors[component] << " / peak " << peaks[component] << "; ";
			// Allows 0.2 % of the peak. The images store 16-bit floats, whose rounding alone can
			// reach 0.05 % of a value, so a much tighter limit would fail on correct output. The
			// floor of 1e-6 serves a component that is 0 everywhere.
			passed = passed && errors[component] <= std::max(1e-6, 0.002 * peaks[component]);
		}

		text << "RMS height per cascade: " << heights[0] << ", " << heights[1] << ", " << heights[2] << " m (Hs ~ 4 sigma of the sum). ";

		for ( unsigned cascade = 0; cascade < Layers; ++cascade )
		{
			std::vector< float > jacobians(CellsPerCascade);

			for ( size_t cell = 0; cell < CellsPerCascade; ++cell )
			{
				const size_t at = (cascade * CellsPerCascade + cell) * 4;
				// The Jacobian the column pass uses for the foam: 1 on flat water, less where the
				// surface is squeezed together, negative where it folds over.
				jacobians[cell] = (1.0F + slopes[at + 2]) * (1.0F + slopes[at + 3]) - displacement[at + 3] * displacement[at + 3];
			}

			// Sorting gives the minimum and the percentiles by position: 1 % of 65,536 cells is
			// position 655, 5 % is 3276. Both positions are tied to a resolution of 256.
			std::sort(jacobians.begin(), jacobians.end());
			const auto below = std::count_if(jacobians.begin(), jacobians.end(), [this] (float value) { return value < m_parameters.whitecapThreshold; });

			// These statistics inform the reader, for instance when choosing a threshold; they
			// have no part in the verdict.
			text << "J cascade " << cascade << ": min " << jacobians[0] << ", 1 % " << jacobians[655] << ", 5 % " << jacobians[3276] << ", "
				<< static_cast< double >(below) * 100.0 / static_cast< double >(CellsPerCascade) << " % below " << m_parameters.whitecapThreshold << "; ";
		}

		report = text.str();

		return passed;
	}

	// Releases everything create() made, dependents first. It can be called on an empty or
	// half-built generator, since resetting a null pointer does nothing. It makes no explicit
	// wait, and Vulkan requires that submitted work has finished with these objects before they
	// are destroyed.
	void
	OceanWaves::destroy () noexcept
	{
		// The set goes before the pool it was allocated from, and from here on isCreated() returns
		// false.
		m_set.reset();
		m_pool.reset();
		m_fields.reset();
		m_columnPipeline.reset();
		m_rowPipeline.reset();
		m_pipelineLayout.reset();
		m_setLayout.reset();

		// Counts down from the size and uses index - 1, because an unsigned index could not pass
		// below 0 to end the loop. Each view goes before its image.
		for ( size_t index = ImageCount; index > 0; --index )
		{
			m_views[index - 1].reset();
			m_images[index - 1].reset();
		}

		// New images hold no displacement, so the next first update has to make its own previous
		// one again.
		m_previousDisplacementPrimed = false;
		m_rowGroups = 0;
	}
}
