/*
 * Fits the GGX BRDF (height-correlated Smith masking-shadowing, alpha = roughness²) with linearly transformed cosines
 * and writes the two 64 × 64 tables of the line lights as half floats into a C++ source.
 *
 * Texel (column i, row j) answers roughness i / 63 and sqrt(1 - cos theta) = j / 63 (theta at most 1.57 rad).
 * - Matrix table: the inverse of the fitted matrix M, divided by its middle element, as (a, b, c, d) with columns
 *   (a, 0, b), (0, 1, 0), (c, 0, d).
 * - Amplitude table: (integral of BRDF × cosine, its part weighted by (1 - V.H)^5, 0, horizon-clipped sphere scale);
 *   the last one is indexed differently: column i gives the cosine of the elevation of a sphere's centre 2i / 63 - 1,
 *   row j the length of its vector form factor j / 63 (sin² of its angular radius), and holds the projected solid angle
 *   of the sphere clipped to the horizon divided by the unclipped one (π × length).
 *
 * The fit follows the usual scheme: at normal incidence an isotropic lobe, started from the fit of the next rougher
 * texel; elsewhere a lobe oriented toward the BRDF's mean direction, started from the previous incidence of the same
 * roughness; each refined by Nelder-Mead on the cubed difference of the two distributions, sampled by both (32 × 32
 * stratified samples each). Rows of one roughness are independent once their normal-incidence texel is fitted, so they
 * run on several threads; the result does not depend on the thread count.
 *
 * Usage: OvalisGenerateLTCTables <output.cpp>
 */

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
	constexpr int TableSize{64};
	constexpr int SampleCount{32};
	constexpr double Pi{3.14159265358979323846};
	constexpr double MinimumAlpha{0.00001};

	struct Vec3
	{
		double x{0.0};
		double y{0.0};
		double z{0.0};
	};

	Vec3 operator+ (const Vec3 & a, const Vec3 & b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
	Vec3 operator* (const Vec3 & a, double s) { return {a.x * s, a.y * s, a.z * s}; }
	double dot (const Vec3 & a, const Vec3 & b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
	double length (const Vec3 & a) { return std::sqrt(dot(a, a)); }
	Vec3 normalize (const Vec3 & a) { return a * (1.0 / length(a)); }

	/* A 3 × 3 matrix stored by columns. */
	struct Mat3
	{
		std::array< Vec3, 3 > c{Vec3{1.0, 0.0, 0.0}, Vec3{0.0, 1.0, 0.0}, Vec3{0.0, 0.0, 1.0}};

		Vec3 operator* (const Vec3 & v) const { return c[0] * v.x + c[1] * v.y + c[2] * v.z; }

		Mat3
		operator* (const Mat3 & other) const
		{
			Mat3 result;

			for ( int column = 0; column < 3; ++column )
			{
				result.c[column] = (*this) * other.c[column];
			}

			return result;
		}

		double
		determinant () const
		{
			return c[0].x * (c[1].y * c[2].z - c[2].y * c[1].z) - c[1].x * (c[0].y * c[2].z - c[2].y * c[0].z) + c[2].x * (c[0].y * c[1].z - c[1].y * c[0].z);
		}

		Mat3
		inverse () const
		{
			const double inverseDeterminant = 1.0 / this->determinant();
			const auto & [a, b, cc] = c;
			Mat3 result;

			/* The rows of the inverse are the cross products of the columns, scaled. */
			const Vec3 r0{b.y * cc.z - cc.y * b.z, cc.x * b.z - b.x * cc.z, b.x * cc.y - cc.x * b.y};
			const Vec3 r1{cc.y * a.z - a.y * cc.z, a.x * cc.z - cc.x * a.z, cc.x * a.y - a.x * cc.y};
			const Vec3 r2{a.y * b.z - b.y * a.z, b.x * a.z - a.x * b.z, a.x * b.y - b.x * a.y};

			result.c[0] = Vec3{r0.x, r1.x, r2.x} * inverseDeterminant;
			result.c[1] = Vec3{r0.y, r1.y, r2.y} * inverseDeterminant;
			result.c[2] = Vec3{r0.z, r1.z, r2.z} * inverseDeterminant;

			return result;
		}
	};

	/* GGX with height-correlated Smith masking-shadowing: eval returns BRDF × cos(L) and the pdf of sample(). */
	double
	smithLambda (double alpha, double cosTheta)
	{
		if ( cosTheta >= 1.0 )
		{
			return 0.0;
		}

		const double tan2 = (1.0 - cosTheta * cosTheta) / (cosTheta * cosTheta);

		return 0.5 * (-1.0 + std::sqrt(1.0 + alpha * alpha * tan2));
	}

	double
	evalGGX (const Vec3 & V, const Vec3 & L, double alpha, double & pdf)
	{
		if ( V.z <= 0.0 )
		{
			pdf = 0.0;

			return 0.0;
		}

		const double G2 = L.z <= 0.0 ? 0.0 : 1.0 / (1.0 + smithLambda(alpha, V.z) + smithLambda(alpha, L.z));
		const Vec3 H = normalize(V + L);
		const double slopeX = H.x / H.z;
		const double slopeY = H.y / H.z;
		double D = 1.0 / (1.0 + (slopeX * slopeX + slopeY * slopeY) / alpha / alpha);
		D = D * D / (Pi * alpha * alpha * H.z * H.z * H.z * H.z);

		pdf = std::abs(D * H.z / 4.0 / dot(V, H));

		return D * G2 / 4.0 / V.z;
	}

	Vec3
	sampleGGX (const Vec3 & V, double alpha, double U1, double U2)
	{
		const double phi = 2.0 * Pi * U1;
		const double r = alpha * std::sqrt(U2 / (1.0 - U2));
		const Vec3 N = normalize({r * std::cos(phi), r * std::sin(phi), 1.0});

		return V * -1.0 + N * (2.0 * dot(N, V));
	}

	/* A clamped cosine lobe transformed by M = [X Y Z] × [[m11, 0, m13], [0, m22, 0], [0, 0, 1]] (by rows). */
	struct LTC
	{
		double magnitude{1.0};
		double fresnel{1.0};
		double m11{1.0};
		double m22{1.0};
		double m13{0.0};
		Vec3 X{1.0, 0.0, 0.0};
		Vec3 Y{0.0, 1.0, 0.0};
		Vec3 Z{0.0, 0.0, 1.0};
		Mat3 M;
		Mat3 invM;
		double detM{1.0};

		void
		update ()
		{
			Mat3 frame;
			frame.c = {X, Y, Z};
			Mat3 scale;
			scale.c = {Vec3{m11, 0.0, 0.0}, Vec3{0.0, m22, 0.0}, Vec3{m13, 0.0, 1.0}};
			M = frame * scale;
			invM = M.inverse();
			detM = std::abs(M.determinant());
		}

		double
		eval (const Vec3 & L) const
		{
			const Vec3 original = normalize(invM * L);
			const double l = length(M * original);
			const double jacobian = detM / (l * l * l);

			return magnitude * std::max(0.0, original.z) / Pi / jacobian;
		}

		Vec3
		sample (double U1, double U2) const
		{
			const double theta = std::acos(std::sqrt(U1));
			const double phi = 2.0 * Pi * U2;

			return normalize(M * Vec3{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
		}
	};

	/* The BRDF's directional albedo, its Fresnel-weighted part and its mean direction (y cleared). */
	void
	averageTerms (const Vec3 & V, double alpha, double & norm, double & fresnel, Vec3 & averageDirection)
	{
		norm = 0.0;
		fresnel = 0.0;
		averageDirection = {};

		for ( int j = 0; j < SampleCount; ++j )
		{
			for ( int i = 0; i < SampleCount; ++i )
			{
				const double U1 = (i + 0.5) / SampleCount;
				const double U2 = (j + 0.5) / SampleCount;
				const Vec3 L = sampleGGX(V, alpha, U1, U2);
				double pdf = 0.0;
				const double eval = evalGGX(V, L, alpha, pdf);

				if ( pdf > 0.0 )
				{
					const double weight = eval / pdf;
					const Vec3 H = normalize(V + L);

					norm += weight;
					fresnel += weight * std::pow(1.0 - std::max(dot(V, H), 0.0), 5.0);
					averageDirection = averageDirection + L * weight;
				}
			}
		}

		norm /= SampleCount * SampleCount;
		fresnel /= SampleCount * SampleCount;
		averageDirection.y = 0.0;
		averageDirection = normalize(averageDirection);
	}

	/* The cubed difference of the two distributions, sampled by both. */
	double
	fitError (const LTC & ltc, const Vec3 & V, double alpha)
	{
		double error = 0.0;

		const auto accumulate = [&] (const Vec3 & L) {
			double pdfBRDF = 0.0;
			const double evalBRDF = evalGGX(V, L, alpha, pdfBRDF);
			const double evalLTC = ltc.eval(L);
			const double pdfLTC = evalLTC / ltc.magnitude;
			const double denominator = pdfLTC + pdfBRDF;

			if ( denominator > 0.0 )
			{
				error += std::pow(std::abs(evalBRDF - evalLTC), 3.0) / denominator;
			}
		};

		for ( int j = 0; j < SampleCount; ++j )
		{
			for ( int i = 0; i < SampleCount; ++i )
			{
				const double U1 = (i + 0.5) / SampleCount;
				const double U2 = (j + 0.5) / SampleCount;

				accumulate(ltc.sample(U1, U2));
				accumulate(sampleGGX(V, alpha, U1, U2));
			}
		}

		return error / (SampleCount * SampleCount);
	}

	/* Nelder-Mead over three parameters from a start point, with the usual coefficients. */
	template< typename function_t >
	std::array< double, 3 >
	nelderMead (const std::array< double, 3 > & start, double delta, double tolerance, int maximumIterations, const function_t & objective)
	{
		using Point = std::array< double, 3 >;

		std::array< Point, 4 > simplex{start, start, start, start};
		std::array< double, 4 > values{};

		for ( int index = 1; index < 4; ++index )
		{
			simplex[index][index - 1] += delta;
		}

		for ( int index = 0; index < 4; ++index )
		{
			values[index] = objective(simplex[index]);
		}

		const auto along = [] (const Point & from, const Point & to, double factor) {
			return Point{from[0] + factor * (to[0] - from[0]), from[1] + factor * (to[1] - from[1]), from[2] + factor * (to[2] - from[2])};
		};

		for ( int iteration = 0; iteration < maximumIterations; ++iteration )
		{
			/* Order: best first. */
			std::array< int, 4 > order{0, 1, 2, 3};
			std::sort(order.begin(), order.end(), [&values] (int a, int b) { return values[a] < values[b]; });

			const int best = order[0];
			const int secondWorst = order[2];
			const int worst = order[3];

			if ( std::abs(values[worst] - values[best]) < tolerance )
			{
				break;
			}

			Point centroid{0.0, 0.0, 0.0};

			for ( int index = 0; index < 4; ++index )
			{
				if ( index != worst )
				{
					for ( int axis = 0; axis < 3; ++axis )
					{
						centroid[axis] += simplex[index][axis] / 3.0;
					}
				}
			}

			const Point reflected = along(centroid, simplex[worst], -1.0);
			const double reflectedValue = objective(reflected);

			if ( reflectedValue < values[best] )
			{
				const Point expanded = along(centroid, simplex[worst], -2.0);
				const double expandedValue = objective(expanded);

				if ( expandedValue < reflectedValue )
				{
					simplex[worst] = expanded;
					values[worst] = expandedValue;
				}
				else
				{
					simplex[worst] = reflected;
					values[worst] = reflectedValue;
				}

				continue;
			}

			if ( reflectedValue < values[secondWorst] )
			{
				simplex[worst] = reflected;
				values[worst] = reflectedValue;

				continue;
			}

			/* Contraction: outside when the reflection improved on the worst point, inside otherwise. */
			const bool outside = reflectedValue < values[worst];
			const Point contracted = outside ? along(centroid, reflected, 0.5) : along(centroid, simplex[worst], 0.5);
			const double contractedValue = objective(contracted);

			if ( contractedValue < std::min(reflectedValue, values[worst]) )
			{
				simplex[worst] = contracted;
				values[worst] = contractedValue;

				continue;
			}

			/* Shrink toward the best point. */
			for ( int index = 0; index < 4; ++index )
			{
				if ( index != best )
				{
					simplex[index] = along(simplex[best], simplex[index], 0.5);
					values[index] = objective(simplex[index]);
				}
			}
		}

		const auto best = std::min_element(values.begin(), values.end()) - values.begin();

		return simplex[static_cast< size_t >(best)];
	}

	/* Sets the lobe's free parameters (m22 = m11 and no skew when isotropic). */
	void
	applyParameters (LTC & ltc, const std::array< double, 3 > & parameters, bool isotropic)
	{
		const double m11 = std::max(parameters[0], 1e-7);
		const double m22 = std::max(parameters[1], 1e-7);

		ltc.m11 = m11;
		ltc.m22 = isotropic ? m11 : m22;
		ltc.m13 = isotropic ? 0.0 : parameters[2];
		ltc.update();
	}

	struct Texel
	{
		Mat3 M;
		double magnitude{0.0};
		double fresnel{0.0};
	};

	/* The incidence of row t and the alpha of column a. */
	Vec3
	viewOfRow (int t)
	{
		const double x = static_cast< double >(t) / (TableSize - 1);
		const double theta = std::min(1.57, std::acos(1.0 - x * x));

		return {std::sin(theta), 0.0, std::cos(theta)};
	}

	double
	alphaOfColumn (int a)
	{
		const double roughness = static_cast< double >(a) / (TableSize - 1);

		return std::max(roughness * roughness, MinimumAlpha);
	}

	/* Fits one texel from the lobe's current parameters (its frame set by the caller or here). */
	Texel
	fitTexel (LTC & ltc, int a, int t)
	{
		const Vec3 V = viewOfRow(t);
		const double alpha = alphaOfColumn(a);
		Vec3 averageDirection;
		averageTerms(V, alpha, ltc.magnitude, ltc.fresnel, averageDirection);

		const bool isotropic = t == 0;

		if ( isotropic )
		{
			ltc.X = {1.0, 0.0, 0.0};
			ltc.Y = {0.0, 1.0, 0.0};
			ltc.Z = {0.0, 0.0, 1.0};
			ltc.m13 = 0.0;
		}
		else
		{
			ltc.X = {averageDirection.z, 0.0, -averageDirection.x};
			ltc.Y = {0.0, 1.0, 0.0};
			ltc.Z = averageDirection;
		}

		ltc.update();

		const auto result = nelderMead({ltc.m11, ltc.m22, ltc.m13}, 0.05, 1e-5, 100, [&] (const std::array< double, 3 > & parameters) {
			applyParameters(ltc, parameters, isotropic);

			return fitError(ltc, V, alpha);
		});

		applyParameters(ltc, result, isotropic);

		Texel texel{ltc.M, ltc.magnitude, ltc.fresnel};

		/* Isotropic BRDFs leave no coupling with the Y axis. */
		texel.M.c[0].y = 0.0;
		texel.M.c[1].x = 0.0;
		texel.M.c[2].y = 0.0;
		texel.M.c[1].z = 0.0;

		return texel;
	}

	/* The cosine-weighted solid angle of a cap (centre at elevation cosine z, angular radius sigma) above the horizon. */
	double
	clippedCapIntegral (double z, double sigma)
	{
		constexpr int Rings{400};
		constexpr int Segments{400};
		const Vec3 centre{std::sqrt(std::max(0.0, 1.0 - z * z)), 0.0, z};
		const Vec3 tangent{z, 0.0, -centre.x};
		const Vec3 bitangent{0.0, 1.0, 0.0};
		double sum = 0.0;

		for ( int ring = 0; ring < Rings; ++ring )
		{
			/* Uniform in cos(angle from the centre): equal solid angles. */
			const double cosAngle = 1.0 - (ring + 0.5) / Rings * (1.0 - std::cos(sigma));
			const double sinAngle = std::sqrt(std::max(0.0, 1.0 - cosAngle * cosAngle));

			for ( int segment = 0; segment < Segments; ++segment )
			{
				const double phi = 2.0 * Pi * (segment + 0.5) / Segments;
				const Vec3 direction = centre * cosAngle + tangent * (sinAngle * std::cos(phi)) + bitangent * (sinAngle * std::sin(phi));

				sum += std::max(0.0, direction.z);
			}
		}

		return sum * 2.0 * Pi * (1.0 - std::cos(sigma)) / (Rings * Segments);
	}

	double
	sphereScale (int i, int j)
	{
		const double z = 2.0 * i / (TableSize - 1) - 1.0;
		const double len = static_cast< double >(j) / (TableSize - 1);

		if ( len <= 0.0 )
		{
			return std::max(z, 0.0);
		}

		return clippedCapIntegral(z, std::asin(std::sqrt(len))) / (Pi * len);
	}

	/* A float as an IEEE half, rounded to nearest even, subnormals kept. */
	uint16_t
	toHalf (float value)
	{
		const auto bits = std::bit_cast< uint32_t >(value);
		const auto sign = static_cast< uint16_t >((bits >> 16) & 0x8000U);
		const float magnitude = std::abs(value);

		if ( !(magnitude < 65520.0F) )
		{
			return static_cast< uint16_t >(sign | 0x7C00U);
		}

		if ( magnitude < 6.103515625e-05F )
		{
			/* Subnormal: a multiple of 2^-24. */
			return static_cast< uint16_t >(sign | static_cast< uint16_t >(std::nearbyint(magnitude * 16777216.0F)));
		}

		const auto magnitudeBits = std::bit_cast< uint32_t >(magnitude);
		const uint32_t exponent = (magnitudeBits >> 23) - 127 + 15;
		uint32_t half = (exponent << 10) | ((magnitudeBits >> 13) & 0x3FFU);
		const uint32_t rest = magnitudeBits & 0x1FFFU;

		if ( rest > 0x1000U || (rest == 0x1000U && (half & 1U) != 0) )
		{
			++half;
		}

		return static_cast< uint16_t >(sign | half);
	}

	void
	writeTable (std::ostream & out, const char * name, const std::vector< uint16_t > & values)
	{
		out << "\tconst std::array< uint16_t, TableTexels * 4 > " << name << "{\n";

		for ( size_t index = 0; index < values.size(); index += 16 )
		{
			out << "\t\t";

			for ( size_t column = index; column < std::min(index + 16, values.size()); ++column )
			{
				char text[8];
				std::snprintf(text, sizeof(text), "0x%04X", values[column]);
				out << text << (column + 1 < values.size() ? "," : "") << (column + 1 < index + 16 ? " " : "");
			}

			out << "\n";
		}

		out << "\t};\n";
	}
}

int
main (int argc, char ** argv)
{
	if ( argc != 2 )
	{
		std::cerr << "Usage: " << argv[0] << " <output.cpp>\n";

		return 2;
	}

	std::vector< Texel > texels(static_cast< size_t >(TableSize * TableSize));
	const auto at = [&texels] (int a, int t) -> Texel & { return texels[static_cast< size_t >(a + t * TableSize)]; };

	/* Normal incidence, from the roughest down: each starts from the fit of the next rougher column. */
	{
		LTC ltc;

		for ( int a = TableSize - 1; a >= 0; --a )
		{
			ltc.m11 = a == TableSize - 1 ? 1.0 : at(a + 1, 0).M.c[0].x;
			ltc.m22 = a == TableSize - 1 ? 1.0 : at(a + 1, 0).M.c[1].y;
			ltc.m13 = 0.0;
			at(a, 0) = fitTexel(ltc, a, 0);
		}
	}

	/* The other incidences, one roughness per task, each starting from its normal-incidence fit. */
	std::atomic< int > nextColumn{0};
	std::vector< std::thread > workers;
	const unsigned threadCount = std::max(1U, std::min(8U, std::thread::hardware_concurrency()));

	for ( unsigned worker = 0; worker < threadCount; ++worker )
	{
		workers.emplace_back([&] {
			for ( int a = nextColumn.fetch_add(1); a < TableSize; a = nextColumn.fetch_add(1) )
			{
				LTC ltc;
				ltc.m11 = at(a, 0).M.c[0].x;
				ltc.m22 = at(a, 0).M.c[1].y;
				ltc.m13 = 0.0;

				for ( int t = 1; t < TableSize; ++t )
				{
					at(a, t) = fitTexel(ltc, a, t);
				}
			}
		});
	}

	for ( auto & worker : workers )
	{
		worker.join();
	}

	/* Packing: the inverse matrix over its middle element; the amplitudes and the sphere scale. */
	std::vector< uint16_t > matrixTable;
	std::vector< uint16_t > amplitudeTable;

	for ( int t = 0; t < TableSize; ++t )
	{
		for ( int a = 0; a < TableSize; ++a )
		{
			const auto & texel = at(a, t);
			Mat3 inverse = texel.M.inverse();
			const double middle = inverse.c[1].y;

			for ( auto & column : inverse.c )
			{
				column = column * (1.0 / middle);
			}

			for ( const double value : {inverse.c[0].x, inverse.c[0].z, inverse.c[2].x, inverse.c[2].z} )
			{
				matrixTable.push_back(toHalf(static_cast< float >(value)));
			}

			for ( const double value : {texel.magnitude, texel.fresnel, 0.0, sphereScale(a, t)} )
			{
				amplitudeTable.push_back(toHalf(static_cast< float >(value)));
			}
		}
	}

	std::ostringstream out;
	out << "#include \"LTCTables.hpp\"\n\n"
		<< "/* Made by tools/GenerateLTCTables.cpp (a fit of GGX with linearly transformed cosines): do not edit, run it again. */\n\n"
		<< "namespace Ovl::Graphics::LTC\n{\n";
	writeTable(out, "MatrixTable", matrixTable);
	out << "\n";
	writeTable(out, "AmplitudeTable", amplitudeTable);
	out << "}\n";

	/* Written beside the target and renamed over it. */
	const std::string path{argv[1]};
	const std::string temporary = path + ".tmp";

	{
		std::ofstream file{temporary, std::ios::binary | std::ios::trunc};
		file << out.str();

		if ( !file.good() )
		{
			std::cerr << "Unable to write '" << temporary << "'.\n";

			return 1;
		}
	}

	if ( std::rename(temporary.c_str(), path.c_str()) != 0 )
	{
		std::cerr << "Unable to rename '" << temporary << "' to '" << path << "'.\n";

		return 1;
	}

	std::cout << "Wrote " << path << "\n";

	return 0;
}
